// Helpers over the platform's filter graph: objects straight from a DLL's
// class factory, disconnecting and removing filters, the running-object
// table entry for graph inspection tools, and saving a graph to a file.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "framework/com/com.h"

namespace ox {

// Loads path with the COM library loader and asks its class factory; when
// the DLL cannot be loaded or has no DllGetClassObject, the system error as
// an HRESULT.
HRESULT CreateObjectFromDll(const wchar_t* path, REFCLSID clsid, IUnknown* outer, REFIID iid,
                            void** out);
// Removes every filter; S_OK at the end of the enumeration.
HRESULT RemoveAllFilters(IGraphBuilder* graph);
// Disconnects a connected pin and its peer; E_NOINTERFACE for a null pin.
HRESULT DisconnectPin(IGraphBuilder* graph, IPin* pin);
// Every pin of the filter; stops at the first failure.
HRESULT DisconnectFilter(IGraphBuilder* graph, IBaseFilter* filter);
// Every filter of the graph; stops at the first failure.
HRESULT DisconnectAll(IGraphBuilder* graph);
// The graph in the running-object table as "FilterGraph %08x pid %08x"
// (the low 32 bits of its address, the process id).
HRESULT AddToRot(IUnknown* graph, DWORD* cookie);
HRESULT RemoveFromRot(DWORD cookie);
// The graph into a compound file, stream "ActiveMovieGraph".
HRESULT SaveGraphFile(IGraphBuilder* graph, const wchar_t* path);

// The filter named name in the graph, or null.
ComPtr<IBaseFilter> FindFilterByName(IGraphBuilder* graph, const wchar_t* name);
// The index-th pin of a direction of a filter, or null.
ComPtr<IPin> FindFilterPin(IBaseFilter* filter, PIN_DIRECTION dir, int index = 0);

}  // namespace ox
