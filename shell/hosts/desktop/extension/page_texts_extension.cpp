// The program's web process extension: it hands the texts of the desktop host to the page script
// straight from shared memory, without WebKit's copy of each text through its serialised values,
// and a folder's listing as the columns the page keeps of it, which saves the page from parsing
// some 200 bytes of text per entry. It runs in WebKit's web process, so it links only WebKitGTK
// and touches only the top-level page.
#include "shell/hosts/listing_columns.h"
#include "shell/hosts/desktop/extension/page_texts_protocol.h"

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using korvel::shell::listing_columns;
using korvel::shell::ListingColumns;
using korvel::shell::page_texts_lengths_type;
using korvel::shell::page_texts_name;

// The same as the host's page call: a page without the bridge object drops the text, and a
// callback that throws does not stop the texts behind it. A listing's columns come beside the
// rest of its text.
constexpr char deliver_script[] = "(text, columns) => { try { window.__KORVEL__ && window.__KORVEL__.receive(text, columns) }"
                                  " catch (error) { console.error(error) } }";

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template<typename T>
using Object = std::unique_ptr<T, ObjectUnref>;

class Mapping {
public:
    Mapping(int fd, std::size_t size)
        : m_size(size)
    {
        if (size)
            m_data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0); // Mapped at once, not a fault a page.
    }
    ~Mapping()
    {
        if (m_data != MAP_FAILED)
            munmap(m_data, m_size);
    }
    Mapping(Mapping const&) = delete;
    Mapping& operator=(Mapping const&) = delete;
    bool ok() const { return !m_size || m_data != MAP_FAILED; }
    char const* data() const { return static_cast<char const*>(m_data); }

private:
    void* m_data { MAP_FAILED };
    std::size_t m_size;
};

std::vector<std::uint64_t> lengths_of(GVariant* parameters)
{
    std::vector<std::uint64_t> lengths;
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(page_texts_lengths_type)))
        return lengths;
    gsize count = 0;
    auto const* values = static_cast<guint64 const*>(g_variant_get_fixed_array(parameters, &count, sizeof(guint64)));
    lengths.assign(values, values + count);
    return lengths;
}

// The memory must stay as it is while it is read: a file that could shrink would fault the reader.
bool is_sealed(int fd)
{
    constexpr int needed = F_SEAL_SHRINK | F_SEAL_WRITE;
    int seals = fcntl(fd, F_GET_SEALS);
    return seals >= 0 && (seals & needed) == needed;
}

Object<JSCValue> string_value(JSCContext* context, std::string_view text)
{
    auto* bytes = g_bytes_new_static(text.data(), text.size());
    Object<JSCValue> value(jsc_value_new_string_from_bytes(context, bytes));
    g_bytes_unref(bytes);
    return value;
}

// A typed array of the page's own heap, filled from `items`.
template<typename T>
Object<JSCValue> typed_array(JSCContext* context, JSCTypedArrayType type, std::vector<T> const& items)
{
    Object<JSCValue> array(jsc_value_new_typed_array(context, type, items.size()));
    gsize length = 0;
    auto* data = jsc_value_typed_array_get_data(array.get(), &length);
    if (data && length == items.size())
        std::memcpy(data, items.data(), items.size() * sizeof(T));
    return array;
}

Object<JSCValue> string_array(JSCContext* context, std::vector<std::string> const& texts)
{
    std::vector<char const*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto const& text : texts)
        pointers.push_back(text.c_str());
    pointers.push_back(nullptr);
    return Object<JSCValue>(jsc_value_new_array_from_strv(context, pointers.data()));
}

// The columns as the interface's table takes them.
Object<JSCValue> columns_value(JSCContext* context, ListingColumns const& columns)
{
    Object<JSCValue> object(jsc_value_new_object(context, nullptr, nullptr));
    auto set = [&](char const* name, Object<JSCValue> value) { jsc_value_object_set_property(object.get(), name, value.get()); };
    set("count", Object<JSCValue>(jsc_value_new_number(context, double(columns.count()))));
    set("names", string_value(context, columns.names));
    set("starts", typed_array(context, JSC_TYPED_ARRAY_UINT32, columns.starts));
    set("oddIndices", typed_array(context, JSC_TYPED_ARRAY_UINT32, columns.odd_indices));
    set("oddPaths", string_array(context, columns.odd_paths));
    set("extensions", string_array(context, columns.extensions));
    set("extension", typed_array(context, JSC_TYPED_ARRAY_UINT32, columns.extension));
    set("kind", typed_array(context, JSC_TYPED_ARRAY_UINT8, columns.kind));
    set("flags", typed_array(context, JSC_TYPED_ARRAY_UINT8, columns.flags));
    set("size", typed_array(context, JSC_TYPED_ARRAY_FLOAT64, columns.size));
    set("modified", typed_array(context, JSC_TYPED_ARRAY_FLOAT64, columns.modified));
    set("created", typed_array(context, JSC_TYPED_ARRAY_FLOAT64, columns.created));
    return object;
}

void hand_over(JSCContext* context, JSCValue* function, std::string_view text)
{
    if (auto columns = listing_columns(text)) {
        auto rest = string_value(context, columns->rest);
        auto value = columns_value(context, *columns);
        Object<JSCValue> result(jsc_value_function_call(function, JSC_TYPE_VALUE, rest.get(), JSC_TYPE_VALUE, value.get(), G_TYPE_NONE));
        return;
    }
    auto value = string_value(context, text);
    Object<JSCValue> result(jsc_value_function_call(function, JSC_TYPE_VALUE, value.get(), G_TYPE_NONE));
}

// False, with nothing handed to the page, when the message cannot be read.
bool deliver(WebKitWebPage* page, WebKitUserMessage* message)
{
    auto lengths = lengths_of(webkit_user_message_get_parameters(message));
    auto* fds = webkit_user_message_get_fd_list(message);
    if (lengths.empty() || !fds || g_unix_fd_list_get_length(fds) != 1)
        return false;
    int fd = g_unix_fd_list_get(fds, 0, nullptr);
    if (fd < 0)
        return false;
    struct stat status {};
    bool readable = fstat(fd, &status) == 0 && is_sealed(fd);
    std::uint64_t total = 0;
    for (auto length : lengths)
        total += length;
    if (!readable || total != std::uint64_t(status.st_size)) {
        close(fd);
        return false;
    }
    Mapping mapping(fd, total);
    close(fd);
    // Deprecated for the site isolation of later versions, which these windows do not use: every
    // frame of the page is in this process, and only the top-level one gets the texts.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    auto* frame = webkit_web_page_get_main_frame(page);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!mapping.ok() || !frame)
        return false;
    Object<JSCContext> context(webkit_frame_get_js_context(frame));
    Object<JSCValue> function(jsc_context_evaluate(context.get(), deliver_script, -1));
    if (!function || !jsc_value_is_function(function.get()))
        return false;
    std::uint64_t offset = 0;
    for (auto length : lengths) {
        hand_over(context.get(), function.get(), std::string_view(mapping.data() + offset, length));
        offset += length;
    }
    return true;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer)
{
    if (g_strcmp0(webkit_user_message_get_name(message), page_texts_name) != 0)
        return FALSE;
    if (!deliver(page, message))
        return FALSE;
    webkit_user_message_send_reply(message, webkit_user_message_new(page_texts_name, nullptr));
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer)
{
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension)
{
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
