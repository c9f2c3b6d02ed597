#pragma once

namespace HEICConv
{
    // Makes SIGINT, SIGTERM and SIGHUP remove the temporary files of the writes in progress
    // before the signal ends the process as it would have without the handler.
    void RemoveTemporaryFilesOnInterrupt();

    // Ignores SIGXFSZ, so that a write beyond the file-size limit (ulimit -f) fails with EFBIG
    // like any other failed write: reported with the file's name, its temporary file removed,
    // and the run going on, instead of the signal ending the process with the temporary file
    // left behind.
    void FailWritesBeyondTheFileSizeLimit();
}
