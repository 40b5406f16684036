// WriteTextFile: writes text as the whole content of name inside a test's temporary folder and answers the file's
// path; a file that cannot be opened fails the test (the path is still answered, so the caller's own read fails too).
#pragma once

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

inline std::wstring WriteTextFile(const QTemporaryDir& dir, const std::string& name, const std::string& text)
{
    const QString path = dir.filePath(QString::fromStdString(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(text.data(), static_cast<qint64>(text.size()));
    return path.toStdWString();
}

}  // namespace testsupport
