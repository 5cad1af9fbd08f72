#pragma once
// Runs external command lines through the system shell, with attempts and time limits.
class VelHandle;
class VelLogger;

class VelConsole {
public:
    explicit VelConsole(VelHandle& handle);

    VelLogger& vel_log;
};
