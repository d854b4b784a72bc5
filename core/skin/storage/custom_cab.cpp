/*
 * Serves named streams out of an encrypted archive file and writes changes back by building a
 * whole new archive beside the old one. Open loads the index and sorts the names for lookup;
 * OpenStream hands out memory buffers and, in a writable cabinet, also records them in pending_.
 * Commit, which Delete also calls, merges those records with the committed entries through
 * Rewrite, then closes and reopens so that the index matches the file. Lookups and enumeration see
 * committed entries only, so a newly written name appears after a Commit, not before.
 */
#include "core/skin/storage/custom_cab.h"

#include <algorithm>

#include "common/cipher/cipher_key.h"
#include "core/util/wide.h"

namespace ox {
namespace {

// Borrows the handle, so it must not outlive it. The size taken at Open stays right because file_
// is opened sharing reads only, which keeps other writers out.
class FileSource : public VxArchiveSource {
 public:
  FileSource(HANDLE file, uint64_t size) : file_(file), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* buffer, size_t n) override {
    LARGE_INTEGER at;
    at.QuadPart = int64_t(offset);
    if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN)) return false;
    auto* p = static_cast<uint8_t*>(buffer);
    while (n) {
      // ReadFile takes a 32-bit count, so large reads go in pieces of at most 1 GiB: 2.5 GiB takes
      // at least three passes. Zero bytes read means end of file and must fail, or the loop would
      // never end.
      DWORD want = DWORD(std::min<size_t>(n, 1u << 30)), got = 0;
      if (!ReadFile(file_, p, want, &got, nullptr) || got == 0) return false;
      p += got;
      n -= got;
    }
    return true;
  }

 private:
  HANDLE file_;
  uint64_t size_;
};

class FileSink : public VxArchiveSink {
 public:
  explicit FileSink(HANDLE file) : file_(file) {}
  bool Write(const void* data, size_t n) override {
    DWORD put = 0;
    // A short write counts as failure. So does a block of 4 GiB or more, since put cannot equal a
    // count that does not fit in a DWORD.
    return WriteFile(file_, data, DWORD(n), &put, nullptr) && put == n;
  }
  bool WriteAt(uint64_t offset, const void* data, size_t n) override {
    LARGE_INTEGER at;
    at.QuadPart = int64_t(offset);
    // Moves the file pointer for good: a Write after this continues behind the patched bytes, not
    // at the end of the file.
    return SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) && Write(data, n);
  }

 private:
  HANDLE file_;
};

// The order of entry names in which names that SameEntryName takes for one are
// equal (ordinal, case ignored).
int CompareNames(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE);
}
bool NameLess(const std::wstring& a, const std::wstring& b) { return CompareNames(a, b) == CSTR_LESS_THAN; }

}  // namespace

CVXCustomCab::~CVXCustomCab() { Close(); }

BOOL CVXCustomCab::Open(const wchar_t* path, DWORD flags, const wchar_t*) {
  if (open_) return TRUE;
  if (!path || !*path) return FALSE;
  path_ = path;
  flags_ = flags;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The archive itself is only ever opened for reading; GENERIC_WRITE in flags merely permits
    // changes, which go through the temporary file in Rewrite.
    file_.Reset(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file_) break;
    // A new empty archive only where nothing is at the path: a file that
    // exists but cannot be opened (locked, no access) is never replaced.
    if (attempt > 0 || !(flags & GENERIC_WRITE) || GetLastError() != ERROR_FILE_NOT_FOUND) return FALSE;
    // With no entries loaded and nothing pending this produces an empty archive, which the second
    // pass then opens.
    if (!Rewrite()) return FALSE;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file_, &size)) {
    Close();
    return FALSE;
  }
  fileSize_ = uint64_t(size.QuadPart);
  FileSource source(file_, fileSize_);
  if (ReadVxArchiveIndex(source, &index_) != VxArchiveError::kNone) {
    Close();
    return FALSE;
  }
  // Without entries there is nothing to read later, so the file need not stay locked;
  // ReadCommitted copes with the missing handle.
  if (index_.entries.empty()) file_.Reset();
  BuildIndex();
  cursor_ = 0;
  open_ = true;
  return TRUE;
}

BOOL CVXCustomCab::Close() {
  // path_, flags_ and pending_ are kept: Commit still needs the first two to reopen. Nothing is
  // committed here, so closing does not save pending writes.
  file_.Reset();
  index_ = VxArchiveIndex{};
  names_.clear();
  byName_.clear();
  cursor_ = 0;
  open_ = false;
  return TRUE;
}

void CVXCustomCab::BuildIndex() {
  names_.clear();
  names_.reserve(index_.entries.size());
  // names_ runs parallel to index_.entries, and byName_ holds positions valid in both. For names
  // b, a, C it becomes 1, 0, 2.
  for (const VxArchiveEntry& e : index_.entries) names_.push_back(ToWide(e.name));
  byName_.resize(names_.size());
  for (uint32_t i = 0; i < byName_.size(); ++i) byName_[i] = i;
  // Stable, so among names that compare equal the earliest entry comes first and is the one Find
  // returns.
  std::stable_sort(byName_.begin(), byName_.end(),
                   [&](uint32_t a, uint32_t b) { return NameLess(names_[a], names_[b]); });
}

const VxArchiveEntry* CVXCustomCab::Find(const std::wstring& name) const {
  auto at = std::lower_bound(byName_.begin(), byName_.end(), name,
                             [&](uint32_t i, const std::wstring& n) { return NameLess(names_[i], n); });
  if (at == byName_.end() || CompareNames(names_[*at], name) != CSTR_EQUAL) return nullptr;
  return &index_.entries[*at];
}

bool CVXCustomCab::ReadCommitted(const VxArchiveEntry& entry, std::vector<uint8_t>* content) {
  if (!file_) return false;
  FileSource source(file_, fileSize_);
  // Running out of memory for an entry's content becomes an ordinary read failure instead of an
  // exception leaving the class.
  try {
    return ReadVxArchiveEntry(source, index_, entry, CurrentCipherKey(), content) == VxArchiveError::kNone;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

HRESULT CVXCustomCab::OpenStream(const wchar_t* name, IStream** out, DWORD flags) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!open_) return E_FAIL;
  if ((flags & GENERIC_WRITE) && !(flags_ & GENERIC_WRITE)) return E_ACCESSDENIED;
  if (!name || !*name) return E_FAIL;
  ComPtr<CVXBufferStream> stream = make_com<CVXBufferStream>();
  if (flags & GENERIC_WRITE) {
    // The first record of a name decides in Rewrite, so an older stream must go or it would win
    // over the new one. Its holder can still use it, but its content no longer reaches the
    // archive.
    std::erase_if(pending_, [&](const Pending& p) { return p.stream && SameEntryName(p.name, name); });
    if (!stream->Init(nullptr, 0, GENERIC_WRITE)) return E_OUTOFMEMORY;
  } else {
    const VxArchiveEntry* entry = Find(name);
    // An empty entry is refused just like a missing one, although Exists reports it.
    if (!entry || entry->size == 0) return E_FAIL;
    std::vector<uint8_t> content;
    if (!ReadCommitted(*entry, &content)) return E_FAIL;
    if (!stream->Adopt(std::move(content))) return E_OUTOFMEMORY;
    // Only a cabinet that may write keeps what it read for the rewrite (a
    // read stream can be written to and committed); one opened for reading
    // never commits, so the copy is the reader's alone.
    if (!(flags_ & GENERIC_WRITE)) return ComPtr<IStream>(stream).CopyTo(out);
  }
  // The record and the caller share one stream, so what the caller writes before Commit is what
  // gets saved.
  pending_.push_back(Pending{false, name, stream});
  return ComPtr<IStream>(stream).CopyTo(out);
}

HRESULT CVXCustomCab::Delete(const wchar_t* name) {
  if (!name || !*name) return E_FAIL;
  // Only committed entries can be deleted; a name that exists solely as a pending write gets
  // E_ACCESSDENIED.
  if (!Find(name) || !(flags_ & GENERIC_WRITE)) return E_ACCESSDENIED;
  bool marked = false;
  for (Pending& p : pending_) {
    // Every record of the name is marked, so whichever comes first in its group says deleted. The
    // Commit below also saves all other pending writes.
    if (SameEntryName(p.name, name)) p.deleted = marked = true;
  }
  if (!marked) pending_.push_back(Pending{true, name, nullptr});
  return Commit();
}

BOOL CVXCustomCab::Exists(const wchar_t* name) { return name && *name && Find(name) != nullptr; }

std::wstring CVXCustomCab::FindFirst() {
  cursor_ = 0;
  return FindNext();
}

std::wstring CVXCustomCab::FindNext() {
  // An empty string signals the end of the enumeration.
  if (cursor_ >= index_.entries.size()) return {};
  return names_[cursor_++];
}

HRESULT CVXCustomCab::Commit() {
  bool needed = false;
  for (const Pending& p : pending_) {
    // Streams that were merely read do not cause a rewrite by themselves.
    if (p.deleted || (p.stream && (p.stream->state() & CVXBufferStream::kModified) &&
                      !(p.stream->state() & CVXBufferStream::kSaved))) {
      needed = true;
    }
  }
  if (!needed) return S_OK;
  const bool written = Rewrite();
  // The pending writes are dropped either way; a failure is reported and the
  // cabinet shows the archive as it is on disk.
  Close();
  // Must follow Close and precede Open: Open returns at once while open_ is set, and would write
  // leftover records into a new archive if the file had vanished.
  pending_.clear();
  const bool reopened = Open(path_.c_str(), flags_, nullptr);
  return written && reopened ? S_OK : E_FAIL;
}

// Builds the new archive in a temporary file and swaps it in only when complete, so a failure on
// the way leaves the old one untouched. On success index_ still describes the old file until the
// caller reopens.
bool CVXCustomCab::Rewrite() {
  const std::wstring temp = path_ + L"_tmp";
  UniqueHandle out(CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return false;
  FileSink sink(out);
  VxArchiveWriter writer(sink, CurrentCipherKey());
  bool ok = writer.Begin();

  // The pending records grouped by name, each group in the order the records
  // were made: the first of a group is the one that decides what is written.
  std::vector<uint32_t> records(pending_.size());
  for (uint32_t i = 0; i < records.size(); ++i) records[i] = i;
  std::stable_sort(records.begin(), records.end(),
                   [&](uint32_t a, uint32_t b) { return NameLess(pending_[a].name, pending_[b].name); });
  auto recordsOf = [&](const std::wstring& name) {
    auto first = std::lower_bound(records.begin(), records.end(), name,
                                  [&](uint32_t i, const std::wstring& n) { return NameLess(pending_[i].name, n); });
    auto last = first;
    while (last != records.end() && CompareNames(pending_[*last].name, name) == CSTR_EQUAL) ++last;
    return std::make_pair(first, last);
  };
  auto writeName = [&](const std::wstring& name, const VxArchiveEntry* committed) {
    const auto [first, last] = recordsOf(name);
    Pending* record = first == last ? nullptr : &pending_[*first];
    if (!record && !committed) return false;
    if (record && record->deleted) return true;
    // The name has already been written from its record. If the archive holds a.png and A.PNG and
    // one record matches both, the first entry is replaced and the second dropped; without a
    // record both are copied.
    if (record && (record->stream->state() & CVXBufferStream::kSaved)) return true;
    bool added;
    if (record) {
      added = writer.Add(ToU16(name), record->stream->data(), record->stream->length());
    } else {
      std::vector<uint8_t> content;
      // Empty entries are copied as they are (reading refuses them, the
      // rewrite must not).
      if (committed->size && !ReadCommitted(*committed, &content)) return false;
      added = writer.Add(committed->name, content.data(), content.size());
    }
    if (!added) return false;
    // Marks the whole group, not just the record written, so that the later loop does not add the
    // name again.
    for (auto at = first; at != last; ++at) {
      if (pending_[*at].stream) pending_[*at].stream->MarkSaved();
    }
    return true;
  };

  // Committed entries keep their order, and replaced ones their archived spelling; names new to
  // the archive follow in the order they were opened.
  for (size_t i = 0; ok && i < index_.entries.size(); ++i) {
    ok = writeName(names_[i], &index_.entries[i]);
  }
  for (size_t i = 0; ok && i < pending_.size(); ++i) {
    Pending& p = pending_[i];
    if (p.stream && !(p.stream->state() & CVXBufferStream::kSaved)) ok = writeName(p.name, nullptr);
  }
  // The data must be on disk before the rename, and the handle closed, as it was opened without
  // sharing and would block the move.
  ok = ok && writer.Finish() && FlushFileBuffers(out);
  out.Reset();
  if (ok) {
    // Our own handle shares no deletion: let go of it before the replace.
    file_.Reset();
    ok = MoveFileExW(temp.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  }
  if (!ok) DeleteFileW(temp.c_str());
  return ok;
}

}  // namespace ox
