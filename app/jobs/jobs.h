#pragma once

namespace korvel {

// The job table: every running job, its cancel flag and its pending conflict question.
class Jobs {
public:
    Jobs() = default;
    Jobs(Jobs const&) = delete;
    Jobs& operator=(Jobs const&) = delete;
};

}
