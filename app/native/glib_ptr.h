#pragma once

// Owners for GLib memory and GObjects, so no path through the desktop wrappers leaks or frees
// twice.

#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>

namespace korvel::native {

template<typename T>
struct GDeleter {
    void operator()(T* pointer) const { g_free(pointer); }
};
template<>
struct GDeleter<GError> {
    void operator()(GError* error) const { g_error_free(error); }
};
template<>
struct GDeleter<GVariant> {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
template<>
struct GDeleter<char*> {
    void operator()(char** list) const { g_strfreev(list); }
};
template<>
struct GDeleter<GKeyFile> {
    void operator()(GKeyFile* file) const { g_key_file_unref(file); }
};
template<>
struct GDeleter<GSettingsSchema> {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
template<>
struct GDeleter<GList> {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

template<typename T>
using GPtr = std::unique_ptr<T, GDeleter<T>>;

// A GError** out-parameter that frees what it receives.
class GErrorOut {
public:
    GError** out() { return &m_error; }
    explicit operator bool() const { return m_error != nullptr; }
    std::string message() const { return m_error && m_error->message ? m_error->message : "unknown error"; }
    GError const* get() const { return m_error; }
    ~GErrorOut()
    {
        if (m_error)
            g_error_free(m_error);
    }
    GErrorOut() = default;
    GErrorOut(GErrorOut const&) = delete;
    GErrorOut& operator=(GErrorOut const&) = delete;

private:
    GError* m_error { nullptr };
};

// A reference to a GObject. Construction adds a reference; adopt() takes one a transfer-full
// call already gave us.
template<typename T>
class GRefPtr {
public:
    GRefPtr() = default;
    explicit GRefPtr(T* object) : m_object(object)
    {
        if (m_object)
            g_object_ref(m_object);
    }
    static GRefPtr adopt(T* object)
    {
        GRefPtr held;
        held.m_object = object;
        return held;
    }
    GRefPtr(GRefPtr const& other) : GRefPtr(other.m_object) { }
    GRefPtr(GRefPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) { }
    GRefPtr& operator=(GRefPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GRefPtr()
    {
        if (m_object)
            g_object_unref(m_object);
    }
    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object { nullptr };
};

// Takes a transfer-full C string, NULL included.
inline std::string take_string(char* text)
{
    GPtr<char> held(text);
    return text ? std::string(text) : std::string();
}

}
