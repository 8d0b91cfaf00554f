// The file of one export: every exporter opens it, writes its lines and raw
// bytes through it and closes it here, so that a file is complete or absent
// whatever fails on the way.
#pragma once

#include <cstddef>

#include "itemstore/FileUtil.h"
#include "itemstore/ULC_Poom.h"
#include "platform/ce/files.h"

class ExportFile {
  public:
    // Opens `path` for writing in text mode; IsOpen() says whether it was.
    ExportFile(ULC_Poom& poom, const WCHAR* path)
        : poom_(poom), path_(path), file_(path ? ce_wfopen(path, u"w") : nullptr) {}
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;
    // An export that returns without Close() leaves no file.
    ~ExportFile() {
        if (file_) {
            Fail();
            Close();
        }
    }

    bool IsOpen() const { return file_ != nullptr; }
    // False from the first write that failed, or the first Fail(), on.
    bool Ok() const { return ok_; }
    // The stream, for the writers of whole blocks that take one.
    void* Stream() const { return file_; }

    // Marks the export failed: every later write is skipped and Close()
    // removes the file. Returns false.
    bool Fail() { return ok_ = false; }
    // Fails the export when `done` is false. Returns Ok().
    bool Check(bool done) { return ok_ = ok_ && done; }

    // One property line, as ULC_Poom::WriteStringBlock writes it; skipped
    // once the export has failed. Returns Ok().
    bool Line(const WCHAR* name, const WCHAR* parameter, const WCHAR* value, int quotedPrintable,
              int utf8 = 0) {
        return ok_ = ok_ && poom_.WriteStringBlock(file_, name, parameter, value, quotedPrintable,
                                                   utf8) == 1;
    }
    // Text written as it stands (converted as every line is). Returns Ok().
    bool Text(const WCHAR* text) { return ok_ = ok_ && ce_fwprintf(file_, u"%s", text) > 0; }
    // Bytes written unchanged. Returns Ok().
    bool Bytes(const void* data, size_t count) {
        return ok_ = ok_ && ce_fwrite(data, 1, count, file_) == count;
    }

    // Closes the file (buffered lines reach it only now, so a failed close
    // fails the export) and removes it when anything failed. 1 when the file
    // is complete, 0 when there is none.
    int Close() {
        if (!file_)
            return 0;
        if (ce_fclose(file_) != 0)
            ok_ = false;
        file_ = nullptr;
        if (!ok_)
            DeleteFileIfPresent(path_);
        return ok_ ? 1 : 0;
    }

  private:
    ULC_Poom& poom_;
    const WCHAR* path_;
    CE_FILE* file_;
    bool ok_ = true;
};
