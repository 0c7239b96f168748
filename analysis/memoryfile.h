// SPDX-License-Identifier: MIT
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// libsndfile's virtual I/O over a block of memory that outlives the open file: reading only,
// a seek past the end stops at the end.
struct MemoryFile
{
    const unsigned char *data;
    sf_count_t size;
    sf_count_t position = 0;

    // The calls libsndfile makes, with this object as their user data.
    static SF_VIRTUAL_IO io() { return { length, seek, read, write, tell }; }

private:
    static sf_count_t length(void *user) { return static_cast<MemoryFile *>(user)->size; }
    static sf_count_t seek(sf_count_t offset, int whence, void *user)
    {
        auto *f = static_cast<MemoryFile *>(user);
        sf_count_t base = 0;
        if (whence == SEEK_CUR)
            base = f->position;
        else if (whence == SEEK_END)
            base = f->size;
        sf_count_t target = 0;
        if (__builtin_add_overflow(base, offset, &target) || target < 0)
            return -1;
        f->position = std::min(target, f->size);
        return f->position;
    }
    static sf_count_t read(void *to, sf_count_t count, void *user)
    {
        auto *f = static_cast<MemoryFile *>(user);
        if (count <= 0 || f->position >= f->size)
            return 0;
        const sf_count_t n = std::min(count, f->size - f->position);
        std::memcpy(to, f->data + f->position, static_cast<std::size_t>(n));
        f->position += n;
        return n;
    }
    static sf_count_t write(const void *, sf_count_t, void *) { return 0; }
    static sf_count_t tell(void *user) { return static_cast<MemoryFile *>(user)->position; }
};
