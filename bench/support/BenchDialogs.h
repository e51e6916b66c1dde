#pragma once

#include "Dialogs.h"

#include <QString>

#include <cstdio>
#include <optional>

namespace kavrel::bench {

// The window benchmarks' dialogs: the open dialog answers with one file, messages are printed
// instead of shown, and nothing else is asked.
class BenchDialogs final : public Dialogs {
public:
    explicit BenchDialogs(QString file) : m_file(std::move(file)) {}
    void message(QWidget*, const QString& text, MessageIcon) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    std::optional<QString> openFileName(QWidget*, const QString&) override { return m_file; }
    std::optional<QString> saveFileName(QWidget*, const QString&, const QString&) override {
        return std::nullopt;
    }

private:
    QString m_file;
};

} // namespace kavrel::bench
