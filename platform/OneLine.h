// One-line edit fields; used only inside the platform.
#pragma once

#include <QLineEdit>
#include <QValidator>
#include <algorithm>

namespace platform {

// A desktop one-line field keeps only what comes before the first line break of a text pasted or
// dropped into it: a cell copied from a spreadsheet ends in one, and a stored line break would
// split the value into two lines of a state file.
class OneLineValidator final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override {
        const qsizetype cut = FirstLineBreak(input);
        if (cut >= 0) {
            input.truncate(cut);
            pos = std::min(pos, static_cast<int>(cut));
        }
        return Acceptable;
    }

private:
    static qsizetype FirstLineBreak(const QString& text) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c == u'\r' || c == u'\n' || c == u'\u2028' || c == u'\u2029') return i;
        }
        return -1;
    }
};

inline void MakeOneLine(QLineEdit* edit) {
    edit->setValidator(new OneLineValidator(edit));
}

}  // namespace platform
