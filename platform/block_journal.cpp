// The rollback journal of a file of fixed-size blocks.
#include "platform/block_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/little_endian.h"
#include "platform/system_calls.h"

namespace krv::platform {

namespace {

// The first eight bytes of every journal; a journal not starting with them decodes as having no
// header.
constexpr uint8_t kMagic[8] = {'K', 'R', 'V', 'J', 'R', 'N', 'L', 1};

std::string Why() { return std::strerror(errno); }

// Reads what there is of `n` bytes at `off`, up to the end of the file.
ssize_t ReadUpTo(int fd, uint8_t* p, size_t n, off_t off) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = Sys().ReadAt(fd, p + done, n - done, off + off_t(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    // End of file: the caller gets the shorter count, possibly zero, and judges by it whether a
    // whole header or entry arrived.
    if (r == 0) break;
    done += size_t(r);
  }
  return ssize_t(done);
}

bool WriteWhole(int fd, const uint8_t* p, size_t n, off_t off) {
  for (size_t done = 0; done < n;) {
    ssize_t r = Sys().WriteAt(fd, p + done, n - done, off + off_t(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    // A write that moves nothing would loop forever; it fails with EIO so callers that report from
    // errno still have a reason.
    if (r == 0) {
      errno = EIO;
      return false;
    }
    done += size_t(r);
  }
  return true;
}

}  // namespace

std::string JournalPath(const std::string& path) { return path + "-journal"; }

uint32_t JournalChecksum(const uint8_t* p, size_t n, uint32_t salt) {
  // The salt differs per journal, so an entry left over from an earlier journal fails the check
  // under the new header.
  uint32_t h = 2166136261u ^ salt;
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}

void EncodeJournalHeader(const JournalHeader& h, uint8_t* out) {
  // What is written must read back as a sound header.
  assert(h.blockSize >= 1 && h.blockSize <= kJournalBlockMax && h.originalSize >= 0);
  std::memcpy(out, kMagic, 8);
  PutU32(out, 8, h.blockSize);
  PutU32(out, 12, h.salt);
  PutI64(out, 16, h.originalSize);
  // A reserved word that is always zero; the decoder rejects a header where it is not.
  PutU32(out, 24, 0);
  // Covers the 28 bytes before it, so a torn or partly written header fails to decode.
  PutU32(out, 28, JournalChecksum(out, 28, h.salt));
}

bool DecodeJournalHeader(const uint8_t* p, size_t n, JournalHeader& h) {
  if (n < kJournalHeaderBytes || std::memcmp(p, kMagic, 8) != 0) return false;
  h.blockSize = GetU32(p, 8);
  h.salt = GetU32(p, 12);
  h.originalSize = GetI64(p, 16);
  return h.blockSize >= 1 && h.blockSize <= kJournalBlockMax && h.originalSize >= 0 && GetU32(p, 24) == 0 &&
         GetU32(p, 28) == JournalChecksum(p, 28, h.salt);
}

void EncodeJournalEntry(const JournalHeader& h, int64_t block, const uint8_t* old, uint8_t* out) {
  assert(block >= 0);
  PutI64(out, 0, block);
  std::memcpy(out + 8, old, h.blockSize);
  // The checksum covers the block number and the old bytes, so a torn entry, or one from another
  // journal, reads as the journal's end.
  PutU32(out, 8 + h.blockSize, JournalChecksum(out, 8 + h.blockSize, h.salt));
}

Rollback RollBackJournal(int fd, const std::string& journal, std::string& error) {
  SystemCalls& sys = Sys();
  int j = sys.OpenFile(journal.c_str(), O_RDONLY, 0);
  if (j < 0) {
    // No journal means nothing to undo, and the file is not touched.
    if (errno == ENOENT) return Rollback::kNone;
    error = Why();
    return Rollback::kFailed;
  }
  auto fail = [&] {
    error = Why();
    sys.Close(j);
    return Rollback::kFailed;
  };
  uint8_t head[kJournalHeaderBytes];
  ssize_t got = ReadUpTo(j, head, sizeof head, 0);
  if (got < 0) return fail();
  JournalHeader h;
  // An unreadable or short header is deleted without touching the file and reported as torn.
  if (!DecodeJournalHeader(head, size_t(got), h)) {
    sys.Close(j);
    if (sys.Unlink(journal.c_str()) != 0 && errno != ENOENT) {
      error = Why();
      return Rollback::kFailed;
    }
    return Rollback::kTorn;
  }
  // The entries, a stretch of the journal at a time; the old blocks of
  // consecutive entries for consecutive blocks go back in one write.
  const size_t entry = JournalEntryBytes(h.blockSize);
  // Whole entries per read, about 1 MiB worth; the max keeps it at least one when a single entry
  // is larger.
  const size_t perRead = std::max<size_t>(1, (size_t(1) << 20) / entry);
  std::vector<uint8_t> in(perRead * entry), out;
  int64_t outFirst = -1;
  auto flush = [&] {
    assert(out.empty() || outFirst >= 0);  // only blocks the file held are written back
    bool ok = out.empty() || WriteWhole(fd, out.data(), out.size(), off_t(outFirst) * off_t(h.blockSize));
    out.clear();
    return ok;
  };
  off_t at = off_t(kJournalHeaderBytes);
  for (bool more = true; more;) {
    got = ReadUpTo(j, in.data(), in.size(), at);
    if (got < 0) return fail();
    size_t whole = size_t(got) / entry;
    // A read that fills the buffer may have more behind it; a short one has reached the end.
    more = whole == perRead;
    for (size_t k = 0; k < whole; ++k) {
      const uint8_t* e = in.data() + k * entry;
      if (GetU32(e, 8 + h.blockSize) != JournalChecksum(e, 8 + h.blockSize, h.salt)) {
        // The first entry that fails its checksum ends the journal; the entries after it are
        // ignored.
        more = false;
        break;
      }
      int64_t block = GetI64(e);
      // Only blocks the file held count; the cut below drops the rest.
      if (block < 0 || block > (h.originalSize - 1) / int64_t(h.blockSize) || h.originalSize == 0) continue;
      // A block that does not follow the batched ones sends the batch out first, so each write
      // covers consecutive blocks from outFirst.
      if (!out.empty() && block != outFirst + int64_t(out.size() / h.blockSize) && !flush()) return fail();
      if (out.empty()) outFirst = block;
      out.insert(out.end(), e + 8, e + 8 + h.blockSize);
      if (out.size() >= (size_t(1) << 20) && !flush()) return fail();
    }
    at += off_t(whole * entry);
  }
  // Cutting the file to originalSize drops the blocks the change appended; the sync makes the
  // restore durable before the journal is removed.
  if (!flush() || sys.Truncate(fd, off_t(h.originalSize)) != 0 || sys.Sync(fd) != 0) return fail();
  sys.Close(j);
  // The journal goes only after the file is synced, so a crash before this point replays it, which
  // writes the same old bytes again.
  if (sys.Unlink(journal.c_str()) != 0 && errno != ENOENT) {
    error = Why();
    return Rollback::kFailed;
  }
  return Rollback::kRolledBack;
}

}  // namespace krv::platform
