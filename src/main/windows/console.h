#pragma once
// The program is a GUI program: Windows gives it no console of its own, and
// a start from Explorer, the Start menu or the Run key shows none. Its
// answers on the command line (help, the version, the firmware check) go to
// the streams it was given (a pipe, a file), or else to the console of the
// program that started it.
#include <windows.h>

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace kc::windows_main {

// Text for one standard handle: UTF-8 as it is to a pipe or a file, as
// UTF-16 to a console so every name shows. Nothing goes out before a flush.
class HandleBuffer final : public std::streambuf {
public:
    explicit HandleBuffer(HANDLE handle) : handle_(handle) {}
    bool failed() const { return failed_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    HANDLE handle_;
    std::string pending_;
    bool failed_ = false;
};

class CommandLineOutput {
public:
    CommandLineOutput();
    std::ostream& out() { return out_; }
    std::ostream& err() { return err_; }

private:
    HandleBuffer outBuffer_;
    HandleBuffer errBuffer_;
    std::ostream out_{&outBuffer_};
    std::ostream err_{&errBuffer_};
};

// Whether standard output or standard error leads anywhere.
bool hasStandardOutput();
bool hasStandardError();

}  // namespace kc::windows_main
