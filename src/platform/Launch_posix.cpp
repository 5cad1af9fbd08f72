#include "platform/Launch.hpp"

namespace platform {

ChildSpec session_child(const Session& session) {
    ChildSpec spec;
    spec.program = session.interpreter;
    spec.args = {session.interpreter, "-c", posix_session::script(session)};
    spec.env = session.env;
    return spec;
}

}  // namespace platform
