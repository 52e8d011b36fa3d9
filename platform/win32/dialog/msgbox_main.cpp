// quorvex-msgbox <flags> <owner> <utf-8|ansi> <caption> <text>
// Shows one message box and exits with the answer (IDOK = 1 ... IDNO = 7),
// or 0 when it could not be shown. In test builds, with QUORVEX_MSGBOX_LOG
// set it shows nothing: it appends the box to that file and exits with the
// answer from QUORVEX_MSGBOX_ANSWER, or the default button's.
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "win32/dialog/message_box.h"

// The helper's exit status is the answer; a leak report must not replace it.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

// One button: the response id it returns and its labels for English and Chinese locales; the
// underscore marks GTK's mnemonic key.
struct Button {
  int id;
  const char* english;
  const char* chinese;
};

const Button kOk{IDOK, "_OK", "确定"};
const Button kCancel{IDCANCEL, "_Cancel", "取消"};
const Button kAbort{IDABORT, "_Abort", "中止"};
const Button kRetry{IDRETRY, "_Retry", "重试"};
const Button kIgnore{IDIGNORE, "_Ignore", "忽略"};
const Button kYes{IDYES, "_Yes", "是"};
const Button kNo{IDNO, "_No", "否"};

// Buttons come from the low four bits of the type, in display order. Any other value, MB_OK
// included, gives a lone OK; 0x24 (question icon, MB_YESNO) gives Yes, No.
std::vector<Button> ButtonsFor(unsigned type) {
  switch (type & 0xF) {
    case MB_OKCANCEL:
      return {kOk, kCancel};
    case MB_ABORTRETRYIGNORE:
      return {kAbort, kRetry, kIgnore};
    case MB_YESNOCANCEL:
      return {kYes, kNo, kCancel};
    case MB_YESNO:
      return {kYes, kNo};
    case MB_RETRYCANCEL:
      return {kRetry, kCancel};
    default:
      return {kOk};
  }
}

int DefaultAnswer(unsigned type, const std::vector<Button>& buttons) {
  // Bits 0x100 and 0x200 give index 1 or 2 in the button list, and an index past the list falls
  // back to the first button. MB_YESNO | MB_DEFBUTTON2 gives IDNO, while MB_YESNO | MB_DEFBUTTON3
  // gives IDYES.
  size_t index = (type & 0xF00) >> 8;
  return buttons[index < buttons.size() ? index : 0].id;
}

// What closing the window (Escape, the close button) answers: Cancel when
// the box has it, OK for a lone OK button, nothing otherwise.
int CloseAnswer(const std::vector<Button>& buttons) {
  for (const Button& b : buttons) {
    if (b.id == IDCANCEL) return IDCANCEL;
  }
  // Boxes such as Yes/No or Abort/Retry/Ignore get 0 here, which makes their window non-closable
  // in ShowDialog.
  return buttons.size() == 1 ? buttons[0].id : 0;
}

#if QUORVEX_TEST_HOOKS
// Accepts an ID name, or a whole decimal number from 0 to 255 (the range an exit status carries).
// An empty, unknown or malformed value yields fallback: "6" and "IDYES" both give 6, while "6x"
// gives fallback.
int ParseAnswer(const char* text, int fallback) {
  if (text == nullptr || *text == '\0') return fallback;
  static const struct {
    const char* name;
    int id;
  } kNames[] = {{"IDOK", IDOK},         {"IDCANCEL", IDCANCEL}, {"IDABORT", IDABORT},
                {"IDRETRY", IDRETRY},   {"IDIGNORE", IDIGNORE}, {"IDYES", IDYES},
                {"IDNO", IDNO}};
  for (const auto& n : kNames) {
    if (std::strcmp(text, n.name) == 0) return n.id;
  }
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end != text && *end == '\0' && value >= 0 && value <= 255) return static_cast<int>(value);
  return fallback;
}
#endif

// ANSI text is first converted from the locale's character set, and when that fails the raw bytes
// are used. g_utf8_make_valid then replaces invalid sequences, so the result is valid UTF-8 even
// when an argument marked utf-8 is not.
std::string ToUtf8(const char* text, bool ansi) {
  gchar* converted = nullptr;
  if (ansi) converted = g_locale_to_utf8(text, -1, nullptr, nullptr, nullptr);
  const char* source = converted != nullptr ? converted : text;
  gchar* valid = g_utf8_make_valid(source, -1);
  std::string result = valid;
  g_free(valid);
  g_free(converted);
  return result;
}

#if QUORVEX_TEST_HOOKS
void AppendJsonString(std::string* out, const std::string& text) {
  out->push_back('"');
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        *out += "\\\"";
        break;
      case '\\':
        *out += "\\\\";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\r':
        *out += "\\r";
        break;
      case '\t':
        *out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
          *out += escaped;
        } else {
          out->push_back(static_cast<char>(c));
        }
    }
  }
  out->push_back('"');
}

// One JSON line, written with a single append so that boxes of several
// processes do not interleave.
bool Record(const char* file, unsigned long long owner, unsigned flags,
            const std::string& caption, const std::string& text, int answer) {
  // getppid names the calling process, since the caller starts this helper directly and waits for
  // it.
  std::string line = "{\"pid\":" + std::to_string(getppid()) +
                     ",\"owner\":" + std::to_string(owner) + ",\"flags\":" + std::to_string(flags) +
                     ",\"caption\":";
  AppendJsonString(&line, caption);
  line += ",\"text\":";
  AppendJsonString(&line, text);
  line += ",\"answer\":" + std::to_string(answer) + "}\n";
  // O_APPEND puts each write at the current end even with several writers; a failed open or short
  // write makes main return 0.
  int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(fd);
  return ok;
}
#endif

// Reads the LC_MESSAGES category that main set from the environment; a value starting with "zh"
// selects the Chinese labels.
bool ChineseLocale() {
  const char* messages = std::setlocale(LC_MESSAGES, nullptr);
  return messages != nullptr && std::strncmp(messages, "zh", 2) == 0;
}

const char* IconName(unsigned type) {
  // Only the four defined icon values in bits 0x10 to 0xF0 show an icon; any other value leaves
  // the box without one.
  switch (type & 0xF0) {
    case MB_ICONERROR:
      return "dialog-error";
    case MB_ICONQUESTION:
      return "dialog-question";
    case MB_ICONWARNING:
      return "dialog-warning";
    case MB_ICONINFORMATION:
      return "dialog-information";
    default:
      return nullptr;
  }
}

#if QUORVEX_TEST_HOOKS
// For end-to-end tests: with QUORVEX_KIT_INSPECT naming the toolkit's
// control list, each shown box adds a JSON line {"xid", "caption", "text"}
// to that name followed by ".msgbox", so that a test can read the box.
std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void NoteShownBox(GtkWidget* dialog, const std::string& caption, const std::string& text) {
  const char* inspect = std::getenv("QUORVEX_KIT_INSPECT");
  GdkWindow* window = gtk_widget_get_window(dialog);
  // The dialog must already be shown, or it has no window yet. Non-X11 windows are skipped because
  // the record carries the X window id.
  if (inspect == nullptr || *inspect == '\0' || window == nullptr || !GDK_IS_X11_WINDOW(window)) return;
  std::string path = std::string(inspect) + ".msgbox";
  if (FILE* file = std::fopen(path.c_str(), "ab")) {
    std::string line = "{\"xid\":" + std::to_string(GDK_WINDOW_XID(window)) + ",\"caption\":" +
                       JsonText(caption) + ",\"text\":" + JsonText(text) + "}\n";
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  }
}
#endif

// Builds the dialog, shows it on top and centred, and blocks until a button or an allowed close
// gives an answer.
int ShowDialog(unsigned type, const std::string& caption, const std::string& text) {
  std::vector<Button> buttons = ButtonsFor(type);
  bool chinese = ChineseLocale();
  GtkWidget* dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  int close_answer = CloseAnswer(buttons);
  // Without a close answer the window gets no close button. Escape or a close request still ends
  // gtk_dialog_run with a non-positive response, and the loop below runs the dialog again.
  if (close_answer == 0) gtk_window_set_deletable(GTK_WINDOW(dialog), FALSE);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(row), 12);
  if (const char* icon = IconName(type)) {
    GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
  }
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  // Long reports (crash details) scroll instead of growing off the screen.
  size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  // A 3000-byte report, or one with 30 line breaks, gets a selectable label in a scrolling area at
  // least 520 by 400 pixels.
  if (text.size() > 2000 || lines > 25) {
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroll), 400);
    gtk_scrolled_window_set_min_content_width(GTK_SCROLLED_WINDOW(scroll), 520);
    gtk_container_add(GTK_CONTAINER(scroll), label);
    gtk_box_pack_start(GTK_BOX(row), scroll, TRUE, TRUE, 0);
  } else {
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  }
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE,
                     0);

  int default_answer = DefaultAnswer(type, buttons);
  GtkWidget* default_button = nullptr;
  for (const Button& b : buttons) {
    // Buttons are added in list order, each answering with its own id as the GTK response.
    GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog),
                                              chinese ? b.chinese : b.english, b.id);
    if (b.id == default_answer) default_button = button;
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), default_answer);
  gtk_widget_show_all(dialog);
  // Focus goes to the default button so that pressing Enter answers it.
  if (default_button != nullptr) gtk_widget_grab_focus(default_button);
  gtk_window_present(GTK_WINDOW(dialog));
#if QUORVEX_TEST_HOOKS
  NoteShownBox(dialog, caption, text);
#endif

  int answer = 0;
  for (;;) {
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    // Button ids run from 1 to 7, so a positive response is a button; window deletion and other
    // endings give non-positive values.
    if (response > 0) {
      answer = response;
      break;
    }
    if (close_answer != 0) {
      answer = close_answer;
      break;
    }
  }
  gtk_widget_destroy(dialog);
  return answer;
}

}  // namespace

int main(int argc, char** argv) {
  // The locale comes from the environment, so the ANSI conversion and the button language follow
  // it.
  std::setlocale(LC_ALL, "");
  // A wrong argument count exits with 0, which the caller reads as no box shown.
  if (argc != 6) {
    std::fprintf(stderr, "usage: quorvex-msgbox <flags> <owner> <utf-8|ansi> <caption> <text>\n");
    return 0;
  }
  // Junk in the flags parses as 0, a plain OK box with no icon.
  unsigned type = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
  unsigned long long owner = std::strtoull(argv[2], nullptr, 10);
  bool ansi = std::strcmp(argv[3], "ansi") == 0;
  std::string caption = ToUtf8(argv[4], ansi);
  std::string text = ToUtf8(argv[5], ansi);

#if QUORVEX_TEST_HOOKS
  const char* log = std::getenv("QUORVEX_MSGBOX_LOG");
  // Same non-empty test as the caller's, so every box that bypassed the in-process handler is
  // logged here instead.
  if (log != nullptr && *log != '\0') {
    int answer = ParseAnswer(std::getenv("QUORVEX_MSGBOX_ANSWER"),
                             DefaultAnswer(type, ButtonsFor(type)));
    return Record(log, owner, type, caption, text, answer) ? answer : 0;
  }
#else
  (void)owner;
#endif

  g_set_prgname("quorvex-msgbox");
  // This comes after the test hook, so logging needs no display.
  if (!gtk_init_check(&argc, &argv)) {
    // No display: the text still reaches whoever watches the terminal.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return 0;
  }
  return ShowDialog(type, caption, text);
}
