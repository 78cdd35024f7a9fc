#pragma once

#include <QString>

#include <optional>

// The copy templates of the template combo box, and the hidden one that is only typed.
inline const QString kTemplateIpAddress = QStringLiteral("IPアドレス");
inline const QString kTemplateHttpServer = QStringLiteral("ＨＴＴＰサーバー");
inline const QString kTemplateFtpServer = QStringLiteral("ＦＴＰサーバー");
inline const QString kTemplateWindowsMedia = QStringLiteral("Windows Media");

// The copy string for the template named exactly (case-sensitively) by template_name, or
// nothing when the name is none of the four templates.
std::optional<QString> copy_text_for_template(const QString& template_name, const QString& address);
