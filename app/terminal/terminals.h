#pragma once

namespace korvel {

// The open terminal sessions, by id.
class Terminals {
public:
    Terminals() = default;
    Terminals(Terminals const&) = delete;
    Terminals& operator=(Terminals const&) = delete;
};

}
