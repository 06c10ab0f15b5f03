/*
 * Turns a remote URL into a logged-in Sftp object. The host name is first resolved through the
 * user's SSH config, and a host behind a proxy is refused at once. The rest fills a ConnectTarget,
 * hands it to Connection::open, and stores the resulting connection and home folder in the Sftp.
 */
#include "core/remote/sftp/connect.h"

#include "core/ssh_config/ssh_config.h"

namespace korvel::remote::sftp {

std::string host_label(std::string_view host, std::string_view host_name)
{
    if (host == host_name)
        return std::string(host);
    return std::string(host) + " (" + std::string(host_name) + ")";
}

Async<std::shared_ptr<Sftp>> sftp_connect(LoginSettings settings, RemoteUrl url,
    std::shared_ptr<Prompter> prompter, ConnectLimits limits)
{
    auto host = ssh_config::SshConfig::load(settings.home).resolve(url.host);
    if (host.proxy_jump)
        co_return Error::other("“" + url.host + "” is reached through “" + *host.proxy_jump
            + "” (ProxyJump or ProxyCommand in ~/.ssh/config), which Korvel can’t do yet.");

    ConnectTarget target;
    target.port = url.port ? *url.port : host.port;
    // A user in the URL wins over the configured one, which wins over the local account; `host`
    // must stay intact until its move below.
    target.user = url.user ? *url.user : host.user ? *host.user : local_user();
    target.label = host_label(url.host, host.host_name);
    target.host = std::move(host);
    target.settings = std::move(settings);
    target.prompter = std::move(prompter);
    target.limits = std::move(limits);

    auto sftp = std::make_shared<Sftp>();
    sftp->root = url.with_path("/");
    sftp->user = target.user;
    sftp->host_name = target.host.host_name;
    sftp->port = target.port;

    auto opened = co_await Connection::open(std::move(target));
    if (opened.is_error())
        co_return opened.release_error();
    auto home = normalize(opened.value().home);
    // An empty home becomes "/", so sftp->home is never empty.
    sftp->home = home.empty() ? "/" : home;
    sftp->connection = std::move(opened.value().connection);
    co_return std::move(sftp);
}

}
