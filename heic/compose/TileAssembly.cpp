#include "heic/compose/TileAssembly.hpp"

#include "heic/codecs/CodedImageDecoder.hpp"
#include "heic/codecs/DecodedTileChecks.hpp"
#include "heic/Errors.hpp"
#include "heic/pixels/BitmapTransform.hpp"
#include "heic/pixels/PlanarPicture.hpp"
#include "heic/pixels/SampleConversion.hpp"
#include "heic/runtime/WorkerPool.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace HEIC
{
    namespace
    {
        // The most bytes of bands kept at once while a picture is read, the reader's band
        // included, unless a single band is larger.
        constexpr uint64_t bandsAheadBudget = uint64_t{24} << 20;

        // How many bytes of rows a reader has left are given back at once.
        constexpr uint64_t releaseStepBytes = uint64_t{1} << 20;

        // What one tile's work left behind for the calling thread to hand on in order.
        struct TileOutcome
        {
            WorkOutcome decoding;
            WorkOutcome conversion;
            // Only when tiles cannot go straight into the picture.
            InterleavedPixels converted;
        };

        // Tiles go straight into the picture when WriteTiles would accept them: all of the
        // first tile's size (decoded tiles keep their stream's nominal size), with a byte count
        // that can be computed. Otherwise the tiles are converted on their own and WriteTiles
        // judges them, so that a refused list fails exactly as it always does.
        bool CanConvertInPlace(const std::vector<CodedStream>& streams)
        {
            const ImageSize tileSize = streams.front().size;
            uint64_t tileBytes = 0;
            if (__builtin_mul_overflow(tileSize.width, tileSize.height, &tileBytes) ||
                __builtin_mul_overflow(tileBytes, uint64_t{3}, &tileBytes))
            {
                return false;
            }
            return std::all_of(streams.begin(), streams.end(),
                               [&](const CodedStream& stream) { return stream.size == tileSize; });
        }

        // Tiles that can go straight into a picture kept in planes.
        bool CanPlaceInPlanes(const std::vector<CodedStream>& streams)
        {
            const ImageSize tileSize = streams.front().size;
            return CanConvertInPlace(streams) && tileSize.width % 2 == 0 && tileSize.height % 2 == 0;
        }

        // A tile kept as the decoder gave it, and where it lies in its band.
        struct KeptTile
        {
            BitmapImage::TilePlacement placement;
            DecodedFrame frame;
            // The reader's own: the tile's rows above this one are given back.
            uint64_t releasedRows = 0;
        };

        // Rows [top, top + rows) of the picture as it is read, held in a bitmap, or in planes, of
        // their own: the part source of the picture as decoded, laid out by the orientation.
        struct Band
        {
            BitmapImage::TilePlacement source; // column, row, columns, rows
            uint64_t top = 0;
            uint64_t rows = 0;
            std::size_t unfinishedTiles = 0;
            // The reader's own: the rows above this one are given back (bitmaps only).
            uint64_t releasedRows = 0;
            std::once_flag made;
            BitmapImage bitmap;
            PlanarPicture planes;
            // Instead of either, when the tiles are kept as decoded: one slot for each tile.
            std::vector<KeptTile> kept;
        };

        // A band's pixels, taken out of it to be freed.
        struct BandPixels
        {
            BitmapImage bitmap;
            PlanarPicture planes;
            std::vector<KeptTile> kept;
        };

        // Where a reader finds a row: in a band, or nowhere (below every tile, so empty).
        struct RowPlace
        {
            Band* band = nullptr;
            uint64_t row = 0; // within the band
        };

        // The shared state of one assembly. Tiles are claimed one at a time, band by band in
        // the order they are read and in tile order within a band, by whichever thread asks
        // next. The picture is one band, or, when it is read while it is assembled, one band per
        // row of tiles, or per column of tiles for a picture turned by a quarter; a reader
        // learns which rows are final.
        class TileWork
        {
        public:
            // The picture of pictureSize (as decoded), laid out by orientation, in whole (moved
            // in from the caller and taken back with TakeBitmap) or, without whole, in bands of
            // one row or column of tiles made as needed, kept in planes when inPlanes (the tiles
            // must allow it).
            TileWork(std::vector<CodedStream>& streams, const TileConversion& conversion, ImageSize pictureSize,
                     BitmapImage* whole, Orientation orientation = {}, bool inPlanes = false)
                : streams(streams), format(conversion.format), conversion(conversion),
                  pixelBytes(conversion.BytesPerPixel()), pictureSize(pictureSize),
                  outputSize(OrientedSize(pictureSize, orientation)), tileSize(streams.front().size),
                  inPlace(CanConvertInPlace(streams)), inPlanes(inPlanes),
                  keptAsDecoded(whole == nullptr && conversion.source && inPlace && !inPlanes &&
                                orientation.IsIdentity()),
                  orientation(orientation), outcomes(streams.size())
            {
                if (conversion.source)
                {
                    converter = std::make_unique<SampleConversion::SampleConverter>(*conversion.source,
                                                                                    conversion.layout);
                }
                if (inPlace)
                {
                    placements = BitmapImage::PlanTiles(pictureSize, tileSize, streams.size());
                }
                if (whole != nullptr)
                {
                    Band& band = AddBand({0, 0, pictureSize.width, pictureSize.height});
                    std::call_once(band.made, [&] { band.bitmap = std::move(*whole); });
                    bandOfTile.assign(placements.size(), 0);
                    band.unfinishedTiles = placements.size();
                }
                else
                {
                    PlanBands();
                    if (keptAsDecoded)
                    {
                        for (const std::size_t band : bandOfTile)
                        {
                            slotOfTile.push_back(bands[band]->kept.size());
                            bands[band]->kept.emplace_back();
                        }
                    }
                }
                tileOrder.resize(outcomes.size());
                for (std::size_t index = 0; index < tileOrder.size(); ++index)
                {
                    tileOrder[index] = index;
                }
                if (!bandOfTile.empty())
                {
                    std::stable_sort(tileOrder.begin(), tileOrder.end(),
                                     [&](std::size_t a, std::size_t b) { return bandOfTile[a] < bandOfTile[b]; });
                }
                UpdateFinishedRows();
            }

            bool ConvertsInPlace() const { return inPlace; }

            // On the calling thread while the pool works on the tiles: each step as its work
            // begins and the count of finished tiles as it grows, until EndWork.
            void ReportUntilOver(const TileAssemblySteps& steps)
            {
                std::size_t reportedFinished = 0;
                bool reportedReading = false;
                std::unique_lock lock(mutex);
                for (;;)
                {
                    const Progress now = progress;
                    lock.unlock();
                    ReportBegunSteps(steps, now.decoded > 0, inPlace && now.finished > 0);
                    // Every count in turn, also those that passed while the last report ran.
                    while (reportedFinished < now.finished)
                    {
                        ++reportedFinished;
                        if (steps.tilesFinished)
                        {
                            steps.tilesFinished(reportedFinished, outcomes.size());
                        }
                    }
                    if (now.reading && reportedWriting && !reportedReading)
                    {
                        reportedReading = true;
                        if (steps.readingPicture)
                        {
                            steps.readingPicture();
                        }
                    }
                    lock.lock();
                    progressChanged.wait(lock, [&] { return progress.over || progress != now; });
                    if (progress.over && progress == now)
                    {
                        return;
                    }
                }
            }

            // The pool has done everything it was given.
            void EndWork()
            {
                {
                    const std::lock_guard lock(mutex);
                    progress.over = true;
                }
                progressChanged.notify_all();
            }

            BitmapImage TakeBitmap() { return std::move(bands.front()->bitmap); }

            // With a reader: tiles of a band more than bands ahead of the one the reader is in
            // wait for it to move on, so that the bands kept at once are few, however far the
            // decoding could run ahead of the reading. Set before the work starts.
            void LimitBandsAhead(std::size_t bands) { bandsAhead = bands; }

            // A picture of one tile has the decoder to itself: it gets the pool's threads. Set
            // before the work starts.
            void DecodeLoneTileWith(const WorkerPool& pool)
            {
                if (outcomes.size() == 1)
                {
                    decoderThreads = std::max(1u, pool.GetThreadCount());
                }
            }

            // The most tiles one band holds.
            std::size_t TilesPerBand() const { return tilesPerBand; }

            // The bytes of the largest band as it is kept (pixels, planes of a byte a luma sample
            // and a quarter byte for each chroma one, or its tiles as decoded).
            uint64_t LargestBandBytes() const
            {
                uint64_t largest = 0;
                for (const std::unique_ptr<Band>& band : bands)
                {
                    const uint64_t pixels = band->source.columns * band->source.rows;
                    const uint64_t keptBytes =
                        keptAsDecoded ? band->kept.size() * conversion.source->PictureBytes(tileSize) : 0;
                    const uint64_t bandBytes = inPlanes ? pixels + pixels / 2 : pixels * pixelBytes;
                    largest = std::max({largest, bandBytes, keptBytes});
                }
                return largest;
            }

            // The reader has returned, or failed: nothing waits for it any more.
            void ReaderDone()
            {
                const std::lock_guard lock(mutex);
                readerDone = true;
                readerMoved.notify_all();
            }

            // Claims the next tile nobody has claimed and does its work, once its band is near
            // enough to the reader's; false when none is left.
            bool ProcessNextTile()
            {
                const std::size_t claim = nextTile.fetch_add(1);
                if (claim >= outcomes.size())
                {
                    return false;
                }
                const std::size_t tile = tileOrder[claim];
                if (bandsAhead != noLimit && !bandOfTile.empty())
                {
                    std::unique_lock lock(mutex);
                    readerMoved.wait(lock, [&] { return readerDone || failed || MayStart(tile); });
                }
                ProcessTile(tile);
                return true;
            }

            // Row row of the picture once it is final; works on unclaimed tiles while it waits.
            // Bands above the row are released: a reader takes its rows in order.
            const uint8_t* WaitForPixelRow(uint64_t row)
            {
                const RowPlace place = WaitForRow(row);
                if (place.band == nullptr)
                {
                    return emptyRow.data();
                }
                Band& band = *place.band;
                if (keptAsDecoded)
                {
                    return ConvertKeptRow(band, place.row);
                }
                // The rows a reader has left are given back a MiB or so at a time, so that the
                // last band does not stay whole while the reader finishes (an encoder's own
                // last steps, with the whole encoded file in hand).
                const uint64_t rowBytes = outputSize.width * pixelBytes;
                if ((place.row - band.releasedRows) * rowBytes >= releaseStepBytes)
                {
                    band.bitmap.ReleaseRows(band.releasedRows, place.row - band.releasedRows);
                    band.releasedRows = place.row;
                }
                return band.bitmap.GetData().data() + place.row * rowBytes;
            }

            PlanarRow WaitForPlanarRow(uint64_t row)
            {
                const RowPlace place = WaitForRow(row);
                if (place.band == nullptr)
                {
                    return PlanarRow{emptyRow.data(), emptyRow.data(), emptyRow.data()};
                }
                return place.band->planes.GetRow(place.row);
            }

            // On the calling thread, once every tile is done: the log lines, the steps and the
            // failure, in the order of doing each step for all tiles before the next. Tiles that
            // could not go straight into the picture are written into bitmap.
            void HandOn(const TileAssemblySteps& steps, BitmapImage& bitmap)
            {
                for (const TileOutcome& outcome : outcomes)
                {
                    outcome.decoding.HandOn();
                }
                ReportBegunSteps(steps, true, false);

                for (const TileOutcome& outcome : outcomes)
                {
                    outcome.conversion.HandOn();
                }
                ReportBegunSteps(steps, true, true);

                if (inPlace)
                {
                    for (const BitmapImage::TilePlacement& placement : placements)
                    {
                        BitmapImage::LogTilePlacement(tileSize, placement);
                    }
                    return;
                }
                std::vector<InterleavedPixels> tiles;
                tiles.reserve(outcomes.size());
                for (TileOutcome& outcome : outcomes)
                {
                    tiles.push_back(std::move(outcome.converted));
                }
                bitmap.WriteTiles(tiles);
            }

        private:
            // What the pool has done so far, for ReportUntilOver.
            struct Progress
            {
                std::size_t decoded = 0;
                std::size_t finished = 0;
                bool reading = false;
                bool over = false;

                friend bool operator==(const Progress&, const Progress&) = default;
            };

            // Calls the steps whose work has begun and that were not called yet, in order.
            void ReportBegunSteps(const TileAssemblySteps& steps, bool converting, bool writing)
            {
                if (converting && !reportedConverting)
                {
                    reportedConverting = true;
                    if (steps.convertingPixels)
                    {
                        steps.convertingPixels();
                    }
                }
                if (writing && !reportedWriting)
                {
                    reportedWriting = true;
                    if (steps.writingBitmap)
                    {
                        steps.writingBitmap();
                    }
                }
            }

            void Count(std::size_t Progress::*counter)
            {
                {
                    const std::lock_guard lock(mutex);
                    ++(progress.*counter);
                }
                progressChanged.notify_all();
            }

            RowPlace WaitForRow(uint64_t row)
            {
                std::unique_lock lock(mutex);
                for (;;)
                {
                    // Bands the reader has left go before it waits, so that a band kept back
                    // until then (LimitBandsAhead) can be made meanwhile; they are freed with
                    // the lock given up.
                    if (std::deque<BandPixels> left = TakeBandsAbove(row); !left.empty())
                    {
                        lock.unlock();
                        left.clear();
                        lock.lock();
                        continue;
                    }
                    if (row < finishedRows)
                    {
                        break;
                    }
                    if (failed)
                    {
                        throw Error(Errors::PictureUnfinished);
                    }
                    // The reader never waits for itself: it only takes a tile it may start now.
                    if (const std::optional<std::size_t> tile = ClaimStartableTile())
                    {
                        lock.unlock();
                        ProcessTile(*tile);
                        lock.lock();
                        continue;
                    }
                    tileFinished.wait(lock);
                }

                if (emptyRow.empty())
                {
                    emptyRow.resize(outputSize.width * pixelBytes);
                }
                if (!progress.reading)
                {
                    progress.reading = true;
                    progressChanged.notify_all();
                }
                if (firstUnreleasedBand == bands.size() || row < bands[firstUnreleasedBand]->top)
                {
                    return RowPlace{}; // below every tile: nothing was placed there
                }
                Band& band = *bands[firstUnreleasedBand];
                return RowPlace{&band, row - band.top};
            }

            // Under the mutex: the pixels of the finished bands wholly above row, which the
            // reader, taking its rows in order, has left for good.
            std::deque<BandPixels> TakeBandsAbove(uint64_t row)
            {
                std::deque<BandPixels> left;
                while (firstUnreleasedBand < firstUnfinishedBand &&
                       row >= bands[firstUnreleasedBand]->top + bands[firstUnreleasedBand]->rows)
                {
                    Band& band = *bands[firstUnreleasedBand];
                    left.push_back(BandPixels{std::move(band.bitmap), std::move(band.planes), std::move(band.kept)});
                    ++firstUnreleasedBand;
                    readerMoved.notify_all();
                }
                return left;
            }

            // A band for the part source of the picture as decoded.
            Band& AddBand(const BitmapImage::TilePlacement& source)
            {
                auto band = std::make_unique<Band>();
                band->source = source;
                if (source.columns == 0 || source.rows == 0)
                {
                    // Tiles wholly outside the picture: nothing of them is read.
                    band->top = outputSize.height;
                }
                else
                {
                    const PixelRectangle read = OrientedRectangle(
                        orientation, PixelRectangle{source.column, source.row, source.columns, source.rows},
                        pictureSize);
                    band->top = read.top;
                    band->rows = read.height;
                }
                bands.push_back(std::move(band));
                return *bands.back();
            }

            // One band per row of tiles, or per column when the orientation turns rows into
            // columns, in the order they are read.
            void PlanBands()
            {
                const bool byColumn = SwapsSides(orientation.turn);
                std::vector<std::size_t> bandOfPlacement;
                for (const BitmapImage::TilePlacement& placement : placements)
                {
                    const BitmapImage::TilePlacement source =
                        byColumn ? BitmapImage::TilePlacement{placement.column, 0, placement.columns, pictureSize.height}
                                 : BitmapImage::TilePlacement{0, placement.row, pictureSize.width, placement.rows};
                    std::size_t band = 0;
                    while (band < bands.size() && bands[band]->source != source)
                    {
                        ++band;
                    }
                    if (band == bands.size())
                    {
                        AddBand(source);
                    }
                    ++bands[band]->unfinishedTiles;
                    tilesPerBand = std::max(tilesPerBand, bands[band]->unfinishedTiles);
                    bandOfPlacement.push_back(band);
                }
                // Bands in reading order; for an upright picture that is already their order.
                std::vector<std::size_t> order(bands.size());
                for (std::size_t index = 0; index < order.size(); ++index)
                {
                    order[index] = index;
                }
                std::stable_sort(order.begin(), order.end(),
                                 [&](std::size_t a, std::size_t b) { return bands[a]->top < bands[b]->top; });
                std::vector<std::unique_ptr<Band>> sorted;
                std::vector<std::size_t> position(bands.size());
                for (std::size_t index = 0; index < order.size(); ++index)
                {
                    position[order[index]] = index;
                    sorted.push_back(std::move(bands[order[index]]));
                }
                bands = std::move(sorted);
                for (const std::size_t band : bandOfPlacement)
                {
                    bandOfTile.push_back(position[band]);
                }
            }

            void ProcessTile(std::size_t index)
            {
                // Once a tile fails to decode, nothing of the tiles after it is ever seen: the
                // sequence would have stopped there.
                if (index > earliestDecodingFailure.load())
                {
                    return;
                }
                TileOutcome& outcome = outcomes[index];
                DecodedPicture yuv;
                // Converted straight into its place, a tile of any format is read where the
                // decoder left it, without a copy of its planes.
                DecodedFrame frame;
                const bool fromFrame = conversion.source && inPlace;
                outcome.decoding.Capture(
                    [&]
                    {
                        if (fromFrame)
                        {
                            CodedImageDecoder(decoderThreads).DecodeFrame(streams[index], *conversion.source, frame);
                        }
                        else if (conversion.source)
                        {
                            CodedImageDecoder(decoderThreads).Decode(streams[index], *conversion.source, yuv);
                        }
                        else
                        {
                            CodedImageDecoder(decoderThreads).Decode(streams[index], yuv);
                        }
                    });
                if (outcome.decoding.error)
                {
                    std::size_t earliest = earliestDecodingFailure.load();
                    while (index < earliest && !earliestDecodingFailure.compare_exchange_weak(earliest, index))
                    {
                    }
                    Fail();
                    return;
                }
                std::vector<uint8_t>().swap(streams[index].bytes);
                Count(&Progress::decoded);

                outcome.conversion.Capture([&] { Convert(index, yuv, frame, outcome); });
                // A frame not kept goes now.
                frame = DecodedFrame{};
                if (outcome.conversion.error)
                {
                    Fail();
                    return;
                }
                if (inPlace)
                {
                    // Counted before a reader can see the tile's rows, so that the tile is
                    // reported before the reading it allows.
                    {
                        const std::lock_guard lock(mutex);
                        --bands[bandOfTile[index]]->unfinishedTiles;
                        UpdateFinishedRows();
                        ++progress.finished;
                        tileFinished.notify_all();
                    }
                    progressChanged.notify_all();
                    return;
                }
                Count(&Progress::finished);
            }

            // yuv, or for a tile converted from its frame (a source format, in place), frame.
            void Convert(std::size_t index, const DecodedPicture& yuv, DecodedFrame& frame, TileOutcome& outcome)
            {
                if (!inPlace)
                {
                    if (converter)
                    {
                        BitmapImage::ConvertPicture(yuv, *converter, *conversion.source, conversion.layout,
                                                    outcome.converted);
                    }
                    else if (format == BitmapImage::PixelFormat::RGB)
                    {
                        BitmapImage::ConvertYUV420pToRGB(yuv, outcome.converted);
                    }
                    else
                    {
                        BitmapImage::ConvertYUV420pToYCbCr(yuv, outcome.converted);
                    }
                    return;
                }
                Band& band = *bands[bandOfTile[index]];
                const ImageSize bandSize = OrientedSize({band.source.columns, band.source.rows}, orientation);
                BitmapImage::TilePlacement placement = placements[index];
                placement.column -= band.source.column;
                placement.row -= band.source.row;
                if (placement.columns == 0 || placement.rows == 0)
                {
                    placement = {}; // outside the picture: only converted, placed nowhere
                }
                if (keptAsDecoded)
                {
                    KeepTile(band, bandSize, index, placement, frame);
                    return;
                }
                if (inPlanes)
                {
                    std::call_once(band.made, [&] { band.planes = PlanarPicture(bandSize); });
                    band.planes.PlaceTile(yuv, placement, orientation);
                    return;
                }
                std::call_once(band.made, [&] { band.bitmap = BitmapImage(bandSize, pixelBytes); });
                if (converter)
                {
                    band.bitmap.ConvertTileInPlace(frame.View(), *converter, *conversion.source, conversion.layout,
                                                   placement, orientation);
                    return;
                }
                band.bitmap.ConvertTileInPlace(yuv, format, placement, orientation);
            }

            // With the checks and log line of converting it into the band (ConvertTileInPlace),
            // keeps the tile's frame for ConvertKeptRow.
            void KeepTile(Band& band, ImageSize bandSize, std::size_t index,
                          const BitmapImage::TilePlacement& placement, DecodedFrame& frame)
            {
                PrepareTileConversion(frame.View(), *conversion.source, conversion.layout.Channels(),
                                      conversion.layout.bitDepth);
                const ImageSize decodedSize = frame.View().size;
                const bool fitsTile = placement.columns <= decodedSize.width && placement.rows <= decodedSize.height;
                const bool fitsBand = placement.column <= bandSize.width &&
                                      placement.columns <= bandSize.width - placement.column &&
                                      placement.row <= bandSize.height &&
                                      placement.rows <= bandSize.height - placement.row;
                if (!fitsTile || !fitsBand)
                {
                    throw Error(Errors::InvalidTileSize);
                }
                if (placement.columns == 0 || placement.rows == 0)
                {
                    return;
                }
                band.kept[slotOfTile[index]] = KeptTile{placement, std::move(frame)};
            }

            // Row row of a band of kept tiles, converted from the tiles that cover it; what no
            // tile covers is zero, as in a band's bitmap. A tile whose last row this is goes:
            // the reader takes its rows in order, and the row it gets is a copy.
            const uint8_t* ConvertKeptRow(Band& band, uint64_t row)
            {
                keptRow.assign(outputSize.width * pixelBytes, 0);
                const unsigned rowShift = conversion.source->chroma == ChromaFormat::YUV420 ? 1 : 0;
                for (KeptTile& tile : band.kept)
                {
                    const BitmapImage::TilePlacement& placement = tile.placement;
                    if (placement.rows == 0 || row < placement.row || row >= placement.row + placement.rows)
                    {
                        continue;
                    }
                    // The tile's row as the top of a picture of its own.
                    DecodedPlanesView view = tile.frame.View();
                    const uint64_t tileRow = row - placement.row;
                    for (int plane = 0; plane < 3; ++plane)
                    {
                        if (view.planes[plane] != nullptr)
                        {
                            view.planes[plane] += (plane == 0 ? tileRow : tileRow >> rowShift) * view.strides[plane];
                        }
                    }
                    const ColourConversion::PixelWindow window{keptRow.data() + placement.column * pixelBytes, 0,
                                                               static_cast<int64_t>(pixelBytes), placement.columns, 1};
                    converter->Convert(view, window);
                    if (row + 1 == placement.row + placement.rows)
                    {
                        tile = KeptTile{};
                    }
                    else if ((tileRow - tile.releasedRows) * view.strides[0] >= releaseStepBytes)
                    {
                        // As a band's bitmap does: the rows the reader has left go a MiB or
                        // so at a time.
                        tile.frame.ReleaseRows(tileRow, rowShift);
                        tile.releasedRows = tileRow;
                    }
                }
                return keptRow.data();
            }

            void Fail()
            {
                const std::lock_guard lock(mutex);
                failed = true;
                tileFinished.notify_all();
                readerMoved.notify_all();
            }

            // Under the mutex: the tile's band is near enough to the reader's.
            bool MayStart(std::size_t tile) const
            {
                return bandsAhead == noLimit || bandOfTile.empty() ||
                       bandOfTile[tile] <= firstUnreleasedBand + bandsAhead;
            }

            // Under the mutex: claims the next tile when it may start now.
            std::optional<std::size_t> ClaimStartableTile()
            {
                std::size_t claim = nextTile.load();
                while (claim < outcomes.size())
                {
                    if (!MayStart(tileOrder[claim]))
                    {
                        return std::nullopt;
                    }
                    if (nextTile.compare_exchange_weak(claim, claim + 1))
                    {
                        return tileOrder[claim];
                    }
                }
                return std::nullopt;
            }

            // Rows are final up to the top of the first band that still waits for a tile; rows
            // below every band belong to no tile and stay empty.
            void UpdateFinishedRows()
            {
                while (firstUnfinishedBand < bands.size() && bands[firstUnfinishedBand]->unfinishedTiles == 0)
                {
                    ++firstUnfinishedBand;
                }
                finishedRows = firstUnfinishedBand < bands.size()
                                   ? std::min(outputSize.height, bands[firstUnfinishedBand]->top)
                                   : outputSize.height;
            }

            std::vector<CodedStream>& streams;
            const BitmapImage::PixelFormat format;
            const TileConversion conversion;
            const uint32_t pixelBytes;
            std::unique_ptr<SampleConversion::SampleConverter> converter;
            const ImageSize pictureSize;
            const ImageSize outputSize;
            const ImageSize tileSize;
            const bool inPlace;
            const bool inPlanes;
            // A picture of any format read upright while it is assembled keeps its tiles as
            // the decoder gave them (in fewer bytes than its pixels, mostly), and each row is
            // converted as the reader asks for it.
            const bool keptAsDecoded;
            const Orientation orientation;
            // With keptAsDecoded: each tile's slot in its band, and the row last converted.
            std::vector<std::size_t> slotOfTile;
            std::vector<uint8_t> keptRow;
            std::vector<BitmapImage::TilePlacement> placements;
            // Tiles in the order they are claimed.
            std::vector<std::size_t> tileOrder;
            static constexpr std::size_t noLimit = std::numeric_limits<std::size_t>::max();
            std::size_t bandsAhead = noLimit;
            std::size_t tilesPerBand = 1;
            unsigned decoderThreads = 1;
            std::vector<TileOutcome> outcomes;
            std::atomic<std::size_t> nextTile{0};
            std::atomic<std::size_t> earliestDecodingFailure{std::numeric_limits<std::size_t>::max()};
            std::vector<std::unique_ptr<Band>> bands;
            std::vector<std::size_t> bandOfTile;

            // Guards the counts of unfinished tiles and what follows.
            std::mutex mutex;
            std::condition_variable tileFinished;
            // The reader has released a band, returned or failed, or a tile has failed.
            std::condition_variable readerMoved;
            bool readerDone = false;
            std::condition_variable progressChanged;
            Progress progress;
            // The calling thread's own.
            bool reportedConverting = false;
            bool reportedWriting = false;
            std::size_t firstUnfinishedBand = 0;
            uint64_t finishedRows = 0;
            bool failed = false;
            std::size_t firstUnreleasedBand = 0;
            std::vector<uint8_t> emptyRow;
        };

        // The tiles, on the pool; with a reader, the reader too, reading the picture in planes
        // when work keeps it so.
        void RunTiles(TileWork& work, WorkerPool& pool, std::size_t tileCount, const PictureReader* reader,
                      bool inPlanes, WorkOutcome& readerOutcome)
        {
            // The reader goes first, so that it starts as soon as the first rows are final and
            // otherwise works on tiles like every other thread.
            const std::size_t readerItems = reader != nullptr ? 1 : 0;
            pool.Run(tileCount + readerItems,
                     [&](std::size_t item)
                     {
                         if (item >= readerItems)
                         {
                             work.ProcessNextTile();
                             return;
                         }
                         readerOutcome.Capture(
                             [&]
                             {
                                 if (inPlanes)
                                 {
                                     reader->planes([&](uint64_t row) { return work.WaitForPlanarRow(row); });
                                 }
                                 else
                                 {
                                     reader->pixels([&](uint64_t row) { return work.WaitForPixelRow(row); });
                                 }
                             });
                         work.ReaderDone();
                     });
        }

        // RunTiles, reporting the progress on the calling thread while a helper thread waits
        // for the pool. Without anyone to tell, or without a helper thread, the tiles run from
        // the calling thread and the steps follow when the work is handed on.
        void RunTilesReporting(TileWork& work, WorkerPool& pool, std::size_t tileCount, const PictureReader* reader,
                               bool inPlanes, WorkOutcome& readerOutcome, const TileAssemblySteps& steps)
        {
            const auto runTiles = [&] { RunTiles(work, pool, tileCount, reader, inPlanes, readerOutcome); };
            if (!steps.tilesFinished && !steps.readingPicture)
            {
                runTiles();
                return;
            }
            std::thread helper;
            try
            {
                helper = std::thread(
                    [&]
                    {
                        runTiles();
                        work.EndWork();
                    });
            }
            catch (const std::system_error&)
            {
                runTiles();
                return;
            }
            std::exception_ptr reportFailure;
            try
            {
                work.ReportUntilOver(steps);
            }
            catch (...)
            {
                reportFailure = std::current_exception();
            }
            helper.join();
            if (reportFailure)
            {
                std::rethrow_exception(reportFailure);
            }
        }
    }

    void AssembleTiles(std::vector<CodedStream>& streams, const TileConversion& conversion, BitmapImage& bitmap,
                       WorkerPool& pool, const TileAssemblySteps& steps, Turn turn)
    {
        const ImageSize pictureSize = TurnedSize(bitmap.GetSize(), turn);
        if (turn != Turn::None && (streams.empty() || !CanConvertInPlace(streams)))
        {
            // Tiles that WriteTiles judges are placed unturned, and the picture turned after.
            BitmapImage picture(pictureSize, conversion.BytesPerPixel());
            AssembleTiles(streams, conversion, picture, pool, steps);
            picture.Rotate(turn);
            bitmap = std::move(picture);
            return;
        }
        if (streams.empty())
        {
            if (steps.convertingPixels)
            {
                steps.convertingPixels();
            }
            if (steps.writingBitmap)
            {
                steps.writingBitmap();
            }
            return;
        }
        TileWork work(streams, conversion, pictureSize, &bitmap, TurnOrientation(turn));
        work.DecodeLoneTileWith(pool);
        WorkOutcome unused;
        RunTilesReporting(work, pool, streams.size(), nullptr, false, unused, steps);
        bitmap = work.TakeBitmap();
        work.HandOn(steps, bitmap);
        std::vector<CodedStream>().swap(streams);
    }

    WorkOutcome AssembleTilesWhileReading(std::vector<CodedStream>& streams, const TileConversion& conversion,
                                          ImageSize pictureSize, WorkerPool& pool, const TileAssemblySteps& steps,
                                          const PictureReader& reader, Orientation orientation)
    {
        WorkOutcome readerOutcome;
        if (!streams.empty() && CanConvertInPlace(streams))
        {
            // Planes keep their 2x2 blocks of pixels whole through a turn or a mirror only when
            // the picture's sides are even.
            const bool evenSides = pictureSize.width % 2 == 0 && pictureSize.height % 2 == 0;
            const bool inPlanes = reader.planes && !conversion.source && CanPlaceInPlanes(streams) &&
                                  (orientation.IsIdentity() || evenSides);
            TileWork work(streams, conversion, pictureSize, nullptr, orientation, inPlanes);
            work.DecodeLoneTileWith(pool);
            // Enough tiles ahead of the reader to keep every thread busy twice over, and no more
            // bands than that, nor more than fit in the budget with the reader's own: a picture
            // of few large bands (wide tiles, or deep pixels) decodes the next band only once
            // the reader has left the one before, so that it is never whole in memory.
            const std::size_t tilesAhead = 2 * (std::size_t{pool.GetThreadCount()} + 1);
            const std::size_t busyBands = 1 + (tilesAhead + work.TilesPerBand() - 1) / work.TilesPerBand();
            const uint64_t bandBytes = std::max<uint64_t>(1, work.LargestBandBytes());
            const std::size_t budgetBands = static_cast<std::size_t>(bandsAheadBudget / bandBytes);
            work.LimitBandsAhead(std::min(busyBands, budgetBands > 0 ? budgetBands - 1 : 0));
            RunTilesReporting(work, pool, streams.size(), &reader, inPlanes, readerOutcome, steps);
            BitmapImage unused;
            work.HandOn(steps, unused);
            std::vector<CodedStream>().swap(streams);
            return readerOutcome;
        }

        // Tiles that WriteTiles judges: the whole picture first, read afterwards.
        BitmapImage bitmap(pictureSize, conversion.BytesPerPixel());
        AssembleTiles(streams, conversion, bitmap, pool, steps);
        bitmap = TransformBitmap(std::move(bitmap), PictureTransform(pictureSize).ThenOriented(orientation));
        const uint8_t* pixels = bitmap.GetData().data();
        const uint64_t rowBytes = bitmap.GetSize().width * conversion.BytesPerPixel();
        pool.Run(1,
                 [&](std::size_t)
                 {
                     readerOutcome.Capture([&]
                                           { reader.pixels([&](uint64_t row) { return pixels + row * rowBytes; }); });
                 });
        return readerOutcome;
    }
}
