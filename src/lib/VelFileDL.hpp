#pragma once
// Downloads a file over HTTP and unpacks archives.
class VelHandle;
class VelLogger;

class VelFileDL {
public:
    explicit VelFileDL(VelHandle& handle);

    VelLogger& vel_log;
};
