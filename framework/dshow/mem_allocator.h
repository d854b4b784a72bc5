// CMemAllocator: the memory allocator our pins propose and offer, a fixed
// pool of media samples over one block of memory.
//
// The free list is guarded by a slim reader/writer lock and a GetBuffer
// without a free sample sleeps on a condition variable, so neither taking
// nor returning a sample, nor a wait for one, leaves the process (the
// system allocator keeps its count in a kernel semaphore: two round trips
// to the wineserver per sample under Wine). A sample returns to the pool
// when its last reference goes; while it is out it holds a reference to
// its allocator.
//
// Contract (IMemAllocator): SetProperties only while decommitted with every
// sample home (VFW_E_ALREADY_COMMITTED, VFW_E_BUFFERS_OUTSTANDING); the
// alignment a power of two (VFW_E_BADALIGN). Commit allocates the block
// (VFW_E_SIZENOTSET without a count and size). Decommit wakes every waiting
// GetBuffer (VFW_E_NOT_COMMITTED) and frees the block once the last sample
// is back; a Commit before that keeps the block. GetBuffer with
// AM_GBF_NOWAIT answers VFW_E_TIMEOUT when none is free.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <memory>
#include <vector>

#include "framework/com/com.h"
#include "framework/dshow/dshow_base.h"

namespace ox::dshow {

class CMemAllocator final : public ComObject<CMemAllocator, IMemAllocator> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CMemAllocator, IMemAllocator>(IID_IMemAllocator)};

  CMemAllocator();

  // IMemAllocator
  HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request,
                                          ALLOCATOR_PROPERTIES* actual) override;
  HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* props) override;
  HRESULT STDMETHODCALLTYPE Commit() override;
  HRESULT STDMETHODCALLTYPE Decommit() override;
  HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                      REFERENCE_TIME* stop, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override;

  // The samples not in the pool (handed out and not yet released).
  long Outstanding();

 private:
  class CSample;
  ~CMemAllocator() override;
  // A sample's last reference went: back to the pool.
  void Return(CSample* sample);
  // Frees the block and the samples (under lock_, every sample home).
  void FreeBlock(std::vector<std::unique_ptr<CSample>>* samples, void** block);

  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE returned_ = CONDITION_VARIABLE_INIT;
  ALLOCATOR_PROPERTIES props_{};
  bool committed_ = false;
  void* block_ = nullptr;
  std::vector<std::unique_ptr<CSample>> samples_;
  std::vector<CSample*> free_;
  long waiters_ = 0;
  ModuleObject counted_;
};

}  // namespace ox::dshow
