#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

namespace kavrel {

// A host's saved description of one control instance: a small keyed store. Values equal to
// their default are not written, and an absent key reads as its default.
class PropertyBag {
public:
    QVariant ReadProperty(const QString& name, const QVariant& defaultValue = QVariant()) const {
        const auto found = m_values.constFind(name);
        return found == m_values.constEnd() ? defaultValue : found.value();
    }
    void WriteProperty(const QString& name, const QVariant& value,
                       const QVariant& defaultValue = QVariant()) {
        if (value == defaultValue)
            m_values.remove(name);
        else
            m_values.insert(name, value);
    }
    bool contains(const QString& name) const { return m_values.contains(name); }
    bool isEmpty() const { return m_values.isEmpty(); }

private:
    QMap<QString, QVariant> m_values;
};

} // namespace kavrel
