#pragma once
// The root of the file tag classes. It carries nothing.

class FileTag {};
