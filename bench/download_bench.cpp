// The two sides of the download benchmark, run as separate processes so that each one's memory
// is measured alone:
//   download_bench serve FILE      serves FILE at /file on 127.0.0.1 until standard input closes
//   download_bench fetch URL OUT   downloads URL into OUT through VelFileDL
#include <cstdio>
#include <iostream>
#include <string>

#include "lib/VelFileDL.hpp"
#include "lib/VelHandle.hpp"
#include "lib/VelLogger.hpp"
#include "support/HttpServer.hpp"

namespace {

int serve(const std::string& file) {
    testsupport::HttpServer server;
    server.on("/file", testsupport::Reply::from_file(file));
    std::cout << server.url("/file") << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

int fetch(const std::string& url, const std::string& out) {
    VelHandle handle;
    handle.vel_log = std::make_unique<VelLogger>();
    VelFileDL dl(handle);
    return dl.download(url, out) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 3) return serve(argv[2]);
    if (mode == "fetch" && argc == 4) return fetch(argv[2], argv[3]);
    std::fprintf(stderr, "usage: download_bench serve FILE | fetch URL OUT\n");
    return 2;
}
