// What cmake/windows/package-test does to Windows from the inside, run under Wine:
//   hold FILE          opens FILE for reading and writing without sharing it, as an editor that
//                      locks its file does, prints "held" and keeps it until it is ended;
//   hold-shared FILE   the same, sharing reading and writing but not deleting, as C's fopen and
//                      Python's open hold a file;
//   hold-all FILE      the same, sharing reading, writing and deleting, as indexers, scanners,
//                      .NET's FileShare.Delete and Rust's File::open hold a file;
//   map FILE           maps FILE into memory and closes its handles, keeping the view;
//   hold-folder FOLDER makes FOLDER its current folder, as a console opened there does;
//   watch FOLDER       opens FOLDER sharing reading, writing and deleting, as a folder watcher
//                      (an Explorer window showing it) does;
//   message-text TITLE waits (at most two minutes) for a message box whose title begins with
//                      TITLE, prints its text and answers it: OK, or Cancel where it has no OK;
//   page-text TITLE    waits (at most two minutes) for the directory page of a setup program
//                      whose title begins with TITLE, prints its text, the room it requires and
//                      the room available, and whether Install can be chosen, a line each, then
//                      cancels the setup program.
// A message box is told from a setup program's window of the same title by the page dialog
// that window holds inside it. The page is read once it shows: the setup program has made it,
// checked its folder and drawn it, and answers the messages that read it only then.
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

static void print_utf8(const wchar_t* text) {
  char bytes[8192];
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, NULL, NULL);
  if (length > 0) fwrite(bytes, 1, (size_t)length - 1, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

struct search {
  const wchar_t* title;
  BOOL want_page;  // a setup program's window with its page, else a message box
  HWND found;
};

static BOOL is_dialog(HWND window) {
  wchar_t name[16];
  return GetClassNameW(window, name, 16) && wcscmp(name, L"#32770") == 0;
}

static BOOL CALLBACK note_inner_dialog(HWND child, LPARAM inner) {
  if (is_dialog(child)) {
    *(HWND*)inner = child;
    return FALSE;
  }
  return TRUE;
}

static BOOL CALLBACK note_window(HWND window, LPARAM search_address) {
  struct search* search = (struct search*)search_address;
  wchar_t title[256];
  HWND inner = NULL;
  if (!IsWindowVisible(window) || !is_dialog(window)) return TRUE;
  if (!GetWindowTextW(window, title, 256) ||
      wcsncmp(title, search->title, wcslen(search->title)) != 0)
    return TRUE;
  EnumChildWindows(window, note_inner_dialog, (LPARAM)&inner);
  if (search->want_page ? !inner || !IsWindowVisible(inner) : inner != NULL) return TRUE;
  search->found = window;
  return FALSE;
}

// The window sought, once it shows; at most two minutes.
static HWND wait_for(const wchar_t* title, BOOL want_page) {
  struct search search = {title, want_page, NULL};
  for (int tries = 0; tries < 1200 && !search.found; ++tries) {
    EnumWindows(note_window, (LPARAM)&search);
    if (!search.found) Sleep(100);
  }
  return search.found;
}

// The longest text of the box's static controls: its message (the other holds its icon).
static BOOL CALLBACK note_longest_text(HWND child, LPARAM longest) {
  wchar_t name[16], text[4096];
  if (!GetClassNameW(child, name, 16) || _wcsicmp(name, L"Static") != 0) return TRUE;
  LRESULT length = 0;
  if (!SendMessageTimeoutW(child, WM_GETTEXT, 4096, (LPARAM)text, SMTO_ABORTIFHUNG, 5000,
                           (PDWORD_PTR)&length))
    return TRUE;
  if ((size_t)length > wcslen((wchar_t*)longest)) wcscpy((wchar_t*)longest, text);
  return TRUE;
}

static int message_text(const wchar_t* title) {
  HWND box = wait_for(title, FALSE);
  if (!box) {
    fprintf(stderr, "no message box appeared\n");
    return 1;
  }
  static wchar_t text[4096];
  EnumChildWindows(box, note_longest_text, (LPARAM)text);
  print_utf8(text);
  PostMessageW(box, WM_COMMAND, GetDlgItem(box, IDOK) ? IDOK : IDCANCEL, 0);
  return 0;
}

// The controls of NSIS's directory page: its text, the room required and the room available.
enum { PAGE_TEXT = 1006, ROOM_REQUIRED = 1023, ROOM_AVAILABLE = 1024 };

static void print_control_text(HWND page, int id) {
  static wchar_t text[4096];
  DWORD_PTR length = 0;
  HWND control = GetDlgItem(page, id);
  text[0] = 0;
  if (control) SendMessageTimeoutW(control, WM_GETTEXT, 4096, (LPARAM)text, SMTO_ABORTIFHUNG, 5000, &length);
  print_utf8(text);
}

static int page_text(const wchar_t* title) {
  HWND setup = wait_for(title, TRUE), page = NULL;
  if (setup) EnumChildWindows(setup, note_inner_dialog, (LPARAM)&page);
  if (!page || !GetDlgItem(page, ROOM_REQUIRED)) {
    fprintf(stderr, "no directory page appeared\n");
    return 1;
  }
  print_control_text(page, PAGE_TEXT);
  print_control_text(page, ROOM_REQUIRED);
  print_control_text(page, ROOM_AVAILABLE);
  puts(IsWindowEnabled(GetDlgItem(setup, IDOK)) ? "Install enabled" : "Install disabled");
  fflush(stdout);
  PostMessageW(setup, WM_COMMAND, IDCANCEL, 0);
  return 0;
}

static int held(void) {
  puts("held");
  fflush(stdout);
  Sleep(INFINITE);
  return 0;
}

static int hold(const wchar_t* path, DWORD sharing) {
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, sharing, NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "cannot open the file: error %lu\n", GetLastError());
    return 1;
  }
  return held();
}

static int map(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "cannot open the file: error %lu\n", GetLastError());
    return 1;
  }
  HANDLE mapping = CreateFileMappingW(file, NULL, PAGE_READONLY, 0, 0, NULL);
  const void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : NULL;
  if (!view) {
    fprintf(stderr, "cannot map the file: error %lu\n", GetLastError());
    return 1;
  }
  CloseHandle(mapping);
  CloseHandle(file);
  return held();
}

static int hold_folder(const wchar_t* path) {
  if (!SetCurrentDirectoryW(path)) {
    fprintf(stderr, "cannot enter the folder: error %lu\n", GetLastError());
    return 1;
  }
  return held();
}

static int watch(const wchar_t* path) {
  HANDLE folder = CreateFileW(path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
  if (folder == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "cannot open the folder: error %lu\n", GetLastError());
    return 1;
  }
  return held();
}

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && wcscmp(argv[1], L"hold") == 0) return hold(argv[2], 0);
  if (argc == 3 && wcscmp(argv[1], L"hold-shared") == 0)
    return hold(argv[2], FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (argc == 3 && wcscmp(argv[1], L"hold-all") == 0)
    return hold(argv[2], FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (argc == 3 && wcscmp(argv[1], L"map") == 0) return map(argv[2]);
  if (argc == 3 && wcscmp(argv[1], L"hold-folder") == 0) return hold_folder(argv[2]);
  if (argc == 3 && wcscmp(argv[1], L"watch") == 0) return watch(argv[2]);
  if (argc == 3 && wcscmp(argv[1], L"message-text") == 0) return message_text(argv[2]);
  if (argc == 3 && wcscmp(argv[1], L"page-text") == 0) return page_text(argv[2]);
  fprintf(stderr, "usage: package-test-helper hold FILE | hold-shared FILE | hold-all FILE | map FILE | "
                  "hold-folder FOLDER | watch FOLDER | message-text TITLE | page-text TITLE\n");
  return 2;
}
