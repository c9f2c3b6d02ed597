#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

// The text of the std::runtime_error that action throws; "" when it throws nothing. Any other
// exception type fails the test, because every failure of the library is a runtime_error.
inline std::string ErrorOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    catch (const std::exception& error)
    {
        ADD_FAILURE() << "unexpected exception type: " << error.what();
        return "<not a runtime_error>";
    }
    return "";
}

inline constexpr const char* NotEnoughData = "Invalid read - Not enough data available";
inline constexpr const char* InvalidSeekOffset = "Invalid seek offset";
inline constexpr const char* InvalidFileStream = "Invalid file stream";
inline constexpr const char* BadNumericCast = "Bad numeric cast";
