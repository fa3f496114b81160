#pragma once
// Scanning, comparing, file actions, path creation and volume queries. The application owns
// one; it carries procedures, the data lives in the application object.

class CKesDiskOps {
public:
    CKesDiskOps() = default;
    CKesDiskOps(const CKesDiskOps&) = delete;
    CKesDiskOps& operator=(const CKesDiskOps&) = delete;
};
