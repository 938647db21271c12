// Anonymous pipe with separately closable ends, for a launched program's standard streams.
#pragma once

// One pipe: bytes written to the write end come out of the read end. Both ends are made
// close-on-exec, so a program started by DURVProcess only sees the ends it is given as standard
// streams, and programs started any other way see none. Not copyable; the destructor closes the
// ends still open. Reentrant.
class DURVPipe {
public:
    // Stores the flags (kept only to be returned) and creates the pipe; when that fails both
    // ends are -1.
    explicit DURVPipe(const unsigned int& inheritanceFlags);
    ~DURVPipe();
    DURVPipe(const DURVPipe&) = delete;
    DURVPipe& operator=(const DURVPipe&) = delete;

    const unsigned int& getInheritanceFlags() const { return inheritanceFlags; }
    // True while both ends are open.
    explicit operator bool() const { return readDescriptor >= 0 && writeDescriptor >= 0; }

    // One read or write system call on that end (repeated when a signal interrupts it before
    // any byte moved): the byte count, which may be short, 0 at the end of the stream (read),
    // or -1 with errno set; a negative size gives -1 (EINVAL).
    int read(char* buffer, int size);
    int write(char* data, int size);

    int getReadDescriptor() const { return readDescriptor; }
    int getWriteDescriptor() const { return writeDescriptor; }
    // Close that end when it is open and mark it -1; harmless when already closed.
    void closeReadDescriptor();
    void closeWriteDescriptor();
    void close();

    unsigned int inheritanceFlags;
    int readDescriptor = -1;
    int writeDescriptor = -1;
};
