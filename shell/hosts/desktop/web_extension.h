#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

namespace korvel::shell {

// The program's web process extension (shell/hosts/desktop/extension) as the build made it. It
// travels inside the program and so always matches it.
std::string_view web_extension_image();

// A folder of the extension, where the web processes load it from: made new under `parent` (mode
// 0700, the user's own), with `image` in it as a file that only the user may read (no file when
// `image` is empty), and removed with this.
class WebExtensionFolder {
public:
    // Nothing when the folder or the file cannot be made, and nothing is left behind; `error` then
    // says why.
    static std::unique_ptr<WebExtensionFolder> create(std::string const& parent, std::string_view image, std::string& error);
    ~WebExtensionFolder();
    WebExtensionFolder(WebExtensionFolder const&) = delete;
    WebExtensionFolder& operator=(WebExtensionFolder const&) = delete;

    // Has the web processes of `context` load the extension; before its first web process starts.
    void use_in(WebKitWebContext* context) const;
    std::string const& path() const { return m_folder; }

private:
    explicit WebExtensionFolder(std::string folder);
    std::string m_folder;
};

}
