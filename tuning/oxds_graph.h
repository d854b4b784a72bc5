// What the tuning wizard's graphs take from the media filter plug-in: the
// plug-in loaded by path from the program folder, its reader over a file,
// and its decoder objects inside the platform's DMO wrapper.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <string>

#include "common/media/oxds_interfaces.h"
#include "framework/com/com.h"

namespace ox::tuning {

// An object of the plug-in made through its class object (no registry).
HRESULT CreatePluginObject(const CLSID& clsid, const IID& iid, void** out);

// A file read from its start as the reader's source (ISequentialStream;
// the end of the file is the reader's end code 0x93300005).
HRESULT OpenClipSource(const std::wstring& path, ISequentialStream** out);

// The reader filter with its pins made from the clip's header.
HRESULT OpenClipReader(const std::wstring& path, oxds::IKvAsfReaderCallback* callback, ComPtr<IBaseFilter>* reader,
                       bool* hasVideo, bool* hasAudio);

// A decoder object (by class id) inside a DMO wrapper filter.
HRESULT CreateDecoderFilter(const CLSID& dmo, const GUID& category, ComPtr<IBaseFilter>* out);

// The index-th pin of the direction, or null.
ComPtr<IPin> FindFilterPin(IBaseFilter* filter, PIN_DIRECTION direction, int index = 0);

// Connects the first output pin of from to the first input pin of to.
HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to,
                       int outputIndex = 0);

}  // namespace ox::tuning
