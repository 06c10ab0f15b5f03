#include "shell/hosts/desktop/page_call.h"

namespace korvel::shell {

void make_valid_utf8(std::string& text)
{
    if (g_utf8_validate_len(text.data(), text.size(), nullptr))
        return;
    char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    text = valid;
    g_free(valid);
}

Variant string_argument(std::string text)
{
    make_valid_utf8(text);
    auto* owned = new std::string(std::move(text));
    // The terminating NUL that std::string keeps belongs to the serialised string.
    auto* variant = g_variant_new_from_data(G_VARIANT_TYPE_STRING, owned->data(), owned->size() + 1, TRUE,
        [](gpointer kept) { delete static_cast<std::string*>(kept); }, owned);
    return Variant(g_variant_ref_sink(variant));
}

PageCall page_call_for(OutgoingQueue& texts)
{
    return page_call_for(texts.take_all());
}

PageCall page_call_for(std::vector<std::string> texts)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    std::string names;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        std::string name = "t";
        name += std::to_string(index);
        g_variant_builder_add(&builder, "{sv}", name.c_str(), string_argument(std::move(texts[index])).get());
        if (index)
            names += ',';
        names += name;
    }
    return { "for (const text of [" + names + "]) {\n"
             "  try { window.__KORVEL__ && window.__KORVEL__.receive(text) } catch (error) { console.error(error) }\n"
             "}",
        Variant(g_variant_ref_sink(g_variant_builder_end(&builder))) };
}

}
