#pragma once

#include <QString>

#include <exception>
#include <system_error>

namespace kavrel {

// A failure that a trapping procedure reports: the description shown to the operator and
// written to the log, and its number (0 when the failure has none).
class Failure : public std::exception {
public:
    explicit Failure(QString description, int number = 0)
        : m_description(std::move(description)), m_number(number), m_what(m_description.toUtf8()) {}

    const QString& description() const { return m_description; }
    int number() const { return m_number; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    int m_number;
    QByteArray m_what;
};

// The system's own description of an errno value, such as "No space left on device".
inline QString SystemReason(int errorNumber) {
    return QString::fromLocal8Bit(std::generic_category().message(errorNumber).c_str());
}

} // namespace kavrel
