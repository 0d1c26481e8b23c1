#pragma once

// The Qt picture module's one instance, in the code that links Qt.

class QtPictureModule;
const QtPictureModule& TheQtPictureModule();
