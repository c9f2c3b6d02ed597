#pragma once

#include "heic/Errors.hpp"

#include <csetjmp>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <jpeglib.h>

namespace HEIC
{
    // A libjpeg error manager whose fatal-error exit jumps back to a recovery point instead of
    // ending the process.
    //
    // libjpeg's stages are C code, so no C++ exception may pass through them: the function that
    // calls the library sets the recovery point with setjmp, keeps no object with a destructor
    // alive across library calls, and returns a failure when the jump lands; its caller then
    // destroys the library object and throws. Warnings (damaged data that the library works
    // around) keep the library's standard handling, except that their text goes to the task
    // log instead of the standard error stream.
    struct JPEGErrorManager
    {
        jpeg_error_mgr library; // first member: libjpeg only sees this part
        std::jmp_buf recoveryPoint;
        char message[JMSG_LENGTH_MAX];
    };

    // Fills manager with the library's standard handlers and replaces the fatal-error exit.
    // Returns the pointer to store in the library object's err field.
    jpeg_error_mgr* InstallRecoveringErrorExit(JPEGErrorManager& manager);

    // "JPEG conversion failed: " + detail, the form of every libjpeg failure; a library
    // failure unless code says otherwise.
    Error JPEGFailure(const std::string& detail, ErrorCode code = ErrorCode::LibraryFailure);
}
