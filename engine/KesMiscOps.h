#pragma once
// Snapshot save and load, the command-file header and the cancel confirmation. The
// application owns one; it carries procedures, the data lives in the application object.

class CKesMiscOps {
public:
    CKesMiscOps() = default;
    CKesMiscOps(const CKesMiscOps&) = delete;
    CKesMiscOps& operator=(const CKesMiscOps&) = delete;
};
