#pragma once
// Whether a path ('/'-separated, as a byte array or a text) holds a ".." segment, read in place:
// the checks of every request and of every file served once split the path into a list for it.
template <class Text>
bool hasParentSegment(const Text& path)
{
    int start = 0;
    while (start <= path.size()) {
        int end = path.indexOf('/', start);
        if (end < 0)
            end = path.size();
        if (end - start == 2 && path.at(start) == '.' && path.at(start + 1) == '.')
            return true;
        start = end + 1;
    }
    return false;
}
