// Serves one folder over HTTP on 127.0.0.1 for the demo: `velsky_serve DIR PORT_FILE` writes the
// chosen port to PORT_FILE and serves until it is killed.
#include <httplib.h>

#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: velsky_serve DIR PORT_FILE\n";
        return 2;
    }
    httplib::Server server;
    if (!server.set_mount_point("/", argv[1])) {
        std::cerr << "velsky_serve: no folder " << argv[1] << "\n";
        return 1;
    }
    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return 1;
    std::ofstream(argv[2]) << port << "\n";
    return server.listen_after_bind() ? 0 : 1;
}
