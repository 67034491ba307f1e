// A dialog's field by its object name, for tests that drive a dialog through its widgets.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>

namespace testsupport {

// A field that is not there is a test failure (and nullptr).
template <typename T>
T* Field(QWidget* dialog, const char* name) {
    T* field = dialog->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(field, nullptr) << name;
    return field;
}

}  // namespace testsupport
