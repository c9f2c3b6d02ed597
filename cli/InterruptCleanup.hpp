#pragma once

namespace HEICConv
{
    // Makes SIGINT, SIGTERM and SIGHUP remove the temporary files of the writes in progress
    // before the signal ends the process as it would have without the handler.
    void RemoveTemporaryFilesOnInterrupt();
}
