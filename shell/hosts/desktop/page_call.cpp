#include "shell/hosts/desktop/page_call.h"

namespace korvel::shell {

Variant string_argument(std::string text)
{
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) {
        char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
        text = valid;
        g_free(valid);
    }
    auto* owned = new std::string(std::move(text));
    // The terminating NUL that std::string keeps belongs to the serialised string.
    auto* variant = g_variant_new_from_data(G_VARIANT_TYPE_STRING, owned->data(), owned->size() + 1, TRUE,
        [](gpointer kept) { delete static_cast<std::string*>(kept); }, owned);
    return Variant(g_variant_ref_sink(variant));
}

PageCall page_call_for(OutgoingQueue& texts)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    std::string names;
    for (std::size_t index = 0; !texts.empty(); ++index) {
        auto name = "t" + std::to_string(index);
        g_variant_builder_add(&builder, "{sv}", name.c_str(), string_argument(texts.take_front()).get());
        names += (index ? "," : "") + name;
    }
    return { "for (const text of [" + names + "]) {\n"
             "  try { window.__KORVEL__ && window.__KORVEL__.receive(text) } catch (error) { console.error(error) }\n"
             "}",
        Variant(g_variant_ref_sink(g_variant_builder_end(&builder))) };
}

}
