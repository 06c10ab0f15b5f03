#pragma once

namespace korvel {

// The folder and the repository watched for each pane.
class Watchers {
public:
    Watchers() = default;
    Watchers(Watchers const&) = delete;
    Watchers& operator=(Watchers const&) = delete;
};

}
