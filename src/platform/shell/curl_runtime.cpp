// libcurl, loaded at its first use instead of at the start of every program:
// it and the thirty libraries it needs cost a console start more than the
// rest of the program does. Each function of libcurl that the FTP client
// calls is defined here and forwards to the library, which is looked up once
// (by its soname, as the dynamic linker would). Without the library every
// call fails as libcurl's own calls fail, and the client reports it.
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

// Filled once by Api(). loaded is true only when the library opened and all sixteen functions
// below were found, so a partly found table is never called.
struct CurlApi {
    bool loaded = false;
    CURLcode (*global_init)(long);
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL*);
    void (*easy_reset)(CURL*);
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    const char* (*easy_strerror)(CURLcode);
    CURLM* (*multi_init)();
    CURLMcode (*multi_cleanup)(CURLM*);
    CURLMcode (*multi_add_handle)(CURLM*, CURL*);
    CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
    CURLMcode (*multi_perform)(CURLM*, int*);
    CURLMcode (*multi_poll)(CURLM*, struct curl_waitfd[], unsigned int, int, int*);
    CURLMsg* (*multi_info_read)(CURLM*, int*);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
};

template <typename F>
bool Find(void* library, const char* name, F& out) {
    // Searching the library's own handle finds libcurl's functions, not the forwarding definitions
    // below of the same names.
    out = reinterpret_cast<F>(dlsym(library, name));
    return out != nullptr;
}

// call_once makes concurrent first calls load the library once. Every later call only returns the
// table.
const CurlApi& Api() {
    static CurlApi api;
    static std::once_flag once;
    std::call_once(once, [] {
        // RTLD_NOW resolves everything at load, so a missing dependency fails here rather than in
        // the middle of a transfer. The handle is never closed.
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!library) {
            const char* why = dlerror();
            std::fprintf(stderr, "libcurl could not be loaded: %s\n", why ? why : "libcurl.so.4");
            return;
        }
        // The && chain stops at the first name not found, leaving loaded false.
        api.loaded = Find(library, "curl_global_init", api.global_init) &&
                     Find(library, "curl_easy_init", api.easy_init) &&
                     Find(library, "curl_easy_cleanup", api.easy_cleanup) &&
                     Find(library, "curl_easy_reset", api.easy_reset) &&
                     Find(library, "curl_easy_setopt", api.easy_setopt) &&
                     Find(library, "curl_easy_getinfo", api.easy_getinfo) &&
                     Find(library, "curl_easy_strerror", api.easy_strerror) &&
                     Find(library, "curl_multi_init", api.multi_init) &&
                     Find(library, "curl_multi_cleanup", api.multi_cleanup) &&
                     Find(library, "curl_multi_add_handle", api.multi_add_handle) &&
                     Find(library, "curl_multi_remove_handle", api.multi_remove_handle) &&
                     Find(library, "curl_multi_perform", api.multi_perform) &&
                     Find(library, "curl_multi_poll", api.multi_poll) &&
                     Find(library, "curl_multi_info_read", api.multi_info_read) &&
                     Find(library, "curl_slist_append", api.slist_append) &&
                     Find(library, "curl_slist_free_all", api.slist_free_all);
        if (!api.loaded) std::fprintf(stderr, "libcurl.so.4 lacks a function the FTP client needs\n");
    });
    return api;
}

}  // namespace

extern "C" {

// Without the library each forwarder returns a failure code or null pointer that libcurl's callers
// already handle.
CURLcode curl_global_init(long flags) { return Api().loaded ? Api().global_init(flags) : CURLE_FAILED_INIT; }

CURL* curl_easy_init() { return Api().loaded ? Api().easy_init() : nullptr; }

void curl_easy_cleanup(CURL* handle) {
    if (Api().loaded) Api().easy_cleanup(handle);
}

void curl_easy_reset(CURL* handle) {
    if (Api().loaded) Api().easy_reset(handle);
}

// The one argument after the option is of the type its number gives.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    // A null handle is refused here instead of being handed to the library.
    if (!Api().loaded || !handle) return CURLE_BAD_FUNCTION_ARGUMENT;
    va_list args;
    va_start(args, option);
    CURLcode rc;
    // libcurl numbers options from type bases (LONG 0, OBJECTPOINT 10000, FUNCTIONPOINT 20000,
    // OFF_T 30000, BLOB 40000). The argument must be read with its real type, because curl_off_t
    // is 64 bits and a wrong va_arg type is undefined. CURLOPT_URL, 10002, is read as a pointer.
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        rc = Api().easy_setopt(handle, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        rc = Api().easy_setopt(handle, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        rc = Api().easy_setopt(handle, option, va_arg(args, void (*)()));
    } else if (option < CURLOPTTYPE_BLOB) {
        rc = Api().easy_setopt(handle, option, va_arg(args, curl_off_t));
    } else {
        // Blob options and any above them take a pointer.
        rc = Api().easy_setopt(handle, option, va_arg(args, void*));
    }
    va_end(args);
    return rc;
}

// Every information is returned through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    if (!Api().loaded || !handle) return CURLE_BAD_FUNCTION_ARGUMENT;
    va_list args;
    va_start(args, info);
    // Each info type is written through a pointer, so one void* is passed on whatever its target
    // type.
    void* out = va_arg(args, void*);
    va_end(args);
    return Api().easy_getinfo(handle, info, out);
}

const char* curl_easy_strerror(CURLcode code) {
    // A fixed text, so callers that print the error string still get a message.
    return Api().loaded ? Api().easy_strerror(code) : "libcurl could not be loaded";
}

CURLM* curl_multi_init() { return Api().loaded ? Api().multi_init() : nullptr; }

CURLMcode curl_multi_cleanup(CURLM* multi) { return Api().loaded ? Api().multi_cleanup(multi) : CURLM_BAD_HANDLE; }

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    return Api().loaded ? Api().multi_add_handle(multi, handle) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    return Api().loaded ? Api().multi_remove_handle(multi, handle) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    return Api().loaded ? Api().multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra[], unsigned int count, int timeoutMs, int* ready) {
    return Api().loaded ? Api().multi_poll(multi, extra, count, timeoutMs, ready) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    // Null is what callers already read as no more messages.
    return Api().loaded ? Api().multi_info_read(multi, left) : nullptr;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return Api().loaded ? Api().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    // With no library, slist_append only ever returned null, so there is nothing to free.
    if (Api().loaded) Api().slist_free_all(list);
}

}  // extern "C"
