#pragma once

#include <filesystem>
#include <string_view>

// A fresh directory that is the process's current directory while this object lives; removed afterwards.
class CurrentTemporaryDirectory {
public:
    CurrentTemporaryDirectory();
    ~CurrentTemporaryDirectory();
    CurrentTemporaryDirectory(const CurrentTemporaryDirectory&) = delete;
    CurrentTemporaryDirectory& operator=(const CurrentTemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(std::string_view name) const { return path_ / name; }
    void write(std::string_view name, std::string_view bytes) const;

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};
