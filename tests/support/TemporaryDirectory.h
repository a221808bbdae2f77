/*
 * Switches the process into a QTemporaryDir for a test's lifetime and back afterwards.
 */
#pragma once

#include <QTemporaryDir>

#include <filesystem>
#include <string>
#include <string_view>

// A fresh directory that is the process's current directory while this object lives.
class CurrentTemporaryDirectory {
public:
    CurrentTemporaryDirectory() : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(path());
    }
    // Runs before dir_ is destroyed, so the directory is no longer current when QTemporaryDir
    // removes it.
    ~CurrentTemporaryDirectory() { std::filesystem::current_path(previous_); }

    std::filesystem::path path() const { return dir_.path().toStdString(); }
    std::filesystem::path file(std::string_view name) const { return path() / name; }
    void write(std::string_view name, std::string_view bytes) const;

private:
    QTemporaryDir dir_;
    std::filesystem::path previous_;
};
