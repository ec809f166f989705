// Runs of bytes taken from, or placed into, a stream's own buffer.
//
// With the C library used here, getc_unlocked and putc_unlocked are inline
// functions over two pointer pairs of the stream: a byte is taken from
// [_IO_read_ptr, _IO_read_end), or placed in [_IO_write_ptr, _IO_write_end),
// and only an empty or full buffer calls into the library. Taking or placing
// n bytes here is therefore exactly n of those calls that find the buffer
// ready. Everything else (refills, flushes, line buffering, errors) is left
// to the stream's own calls, made by the caller when no bytes are available
// or no room is left. Elsewhere these report nothing available and no room,
// and callers go byte by byte.
#ifndef TOOLS_STREAM_BUFFER_H
#define TOOLS_STREAM_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#if defined(__GLIBC__)

// Bytes that getc_unlocked would return without a read, starting at *bytes.
inline size_t stream_readable(FILE *file, const uint8_t **bytes) {
  *bytes = reinterpret_cast<const uint8_t *>(file->_IO_read_ptr);
  return file->_IO_read_ptr < file->_IO_read_end
             ? static_cast<size_t>(file->_IO_read_end - file->_IO_read_ptr)
             : 0;
}

// Takes n of the bytes stream_readable reported.
inline void stream_consume(FILE *file, size_t n) {
  file->_IO_read_ptr += n;
}

// Bytes putc_unlocked would store without a flush, from *room on.
inline size_t stream_writable(FILE *file, uint8_t **room) {
  *room = reinterpret_cast<uint8_t *>(file->_IO_write_ptr);
  return file->_IO_write_ptr < file->_IO_write_end
             ? static_cast<size_t>(file->_IO_write_end - file->_IO_write_ptr)
             : 0;
}

// Commits n bytes stored in the room stream_writable reported.
inline void stream_produce(FILE *file, size_t n) {
  file->_IO_write_ptr += n;
}

#else

inline size_t stream_readable(FILE *, const uint8_t **bytes) {
  *bytes = nullptr;
  return 0;
}
inline void stream_consume(FILE *, size_t) {}
inline size_t stream_writable(FILE *, uint8_t **room) {
  *room = nullptr;
  return 0;
}
inline void stream_produce(FILE *, size_t) {}

#endif

#endif
