#pragma once
// What the stand-in saw, one JSON object a line, in the file named by
// KESTROV_WEBVIEW2_STANDIN_RECORD; and the UI thread it calls back on.
#include <windows.h>
// after windows.h
#include <objbase.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace standin {

using Json = nlohmann::ordered_json;

void record(const Json& line);
void fault(const std::string& what);

// The thread that asked for the environment: every call must come from it.
void setUiThread();
// Records a fault, once per call name, when called from another thread.
void onUiThread(const char* call);
// Runs `task` later from the UI thread's message loop, as the runtime calls back.
void post(std::function<void()> task);

// Live objects of each kind, for the reference counts.
void born(const char* kind);
void ended(const char* kind);
Json liveObjects();

std::string utf8(const wchar_t* text);
std::wstring wide(const std::string& text);
// A string for the caller to free with CoTaskMemFree, as the runtime hands them out.
HRESULT handOut(const std::string& text, LPWSTR* out);

}  // namespace standin
