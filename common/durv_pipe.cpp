// Anonymous pipe with separately closable ends.
#include "durv_pipe.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

void CloseEnd(int& descriptor) {
    if (descriptor < 0)
        return;
    ::close(descriptor);
    descriptor = -1;
}

// One transfer call, repeated only when a signal interrupted it before any byte moved. A
// negative size is refused: as an unsigned count it would let the call run past the buffer.
template <typename Transfer> int RetriedTransfer(Transfer transfer, int size) {
    if (size < 0) {
        errno = EINVAL;
        return -1;
    }
    ssize_t done;
    do {
        done = transfer(static_cast<size_t>(size));
    } while (done < 0 && errno == EINTR);
    return static_cast<int>(done);
}

} // namespace

DURVPipe::DURVPipe(const unsigned int& flags) : inheritanceFlags(flags) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    readDescriptor = ends[0];
    writeDescriptor = ends[1];
}

DURVPipe::~DURVPipe() {
    close();
}

int DURVPipe::read(char* buffer, int size) {
    return RetriedTransfer([&](size_t n) { return ::read(readDescriptor, buffer, n); }, size);
}

int DURVPipe::write(char* data, int size) {
    return RetriedTransfer([&](size_t n) { return ::write(writeDescriptor, data, n); }, size);
}

void DURVPipe::closeReadDescriptor() {
    CloseEnd(readDescriptor);
}

void DURVPipe::closeWriteDescriptor() {
    CloseEnd(writeDescriptor);
}

void DURVPipe::close() {
    CloseEnd(readDescriptor);
    CloseEnd(writeDescriptor);
}
