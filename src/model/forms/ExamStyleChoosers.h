// The program's answers to the exam style and exam definition dialogs'
// choosers: the grade scheme library window and the question grid.
#pragma once

#include "model/forms/ChooseQuestions.h"
#include "model/forms/Exmselfm.h"
#include "model/forms/GradeSchemes.h"

#include <filesystem>
#include <utility>

namespace km {

class StandardExamStyleChoosers final : public ExamStyleChoosers {
public:
    StandardExamStyleChoosers(std::filesystem::path databaseFolder, MessageService& messages, const Clock& clock)
        : m_folder(std::move(databaseFolder)), m_messages(messages), m_clock(clock)
    {
    }

    std::optional<TGradeScheme> chooseGradeScheme(QWidget* parent, GradeSchemeUsers* users) override
    {
        return ChooseGradeScheme(parent, m_folder, m_messages, m_clock, users);
    }
    bool chooseQuestions(QWidget* parent, ExamStyleQuestionChoice& choice) override
    {
        return ChooseQuestions(parent, choice);
    }

private:
    std::filesystem::path m_folder;
    MessageService& m_messages;
    const Clock& m_clock;
};

} // namespace km
