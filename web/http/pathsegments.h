#pragma once
// The segments of a '/'-separated path (a byte array or a text), read in place: the checks of
// every request and of every file served once split the path into a list for them.

// Whether `test` holds for any segment (empty ones included) of `path`, given the segment's start
// and length.
template <class Text, class Test>
bool anySegment(const Text& path, Test test)
{
    int start = 0;
    while (start <= path.size()) {
        int end = path.indexOf('/', start);
        if (end < 0)
            end = path.size();
        if (test(start, end - start))
            return true;
        start = end + 1;
    }
    return false;
}

// Whether `path` holds a ".." segment.
template <class Text>
bool hasParentSegment(const Text& path)
{
    return anySegment(path, [&](int start, int length) { return length == 2 && path.at(start) == '.' && path.at(start + 1) == '.'; });
}
