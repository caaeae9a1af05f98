// The core shared library is assembled from the area libraries; this file
// only gives the target a source of its own.
