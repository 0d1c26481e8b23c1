#pragma once

#include "app/BuildandEnd.h"

// Typed use of the program-wide window references. Each window class names its reference in
// `kName`; using a window for the first time teaches the reference how to make it.
template <class T>
T& Use() {
  auto& ref = BuildandEnd::Window(T::kName);
  if (!ref.HasFactory()) ref.SetFactory([] { return new T; });
  return static_cast<T&>(ref.Use());
}

// The window when it exists, without creating it.
template <class T>
T* Existing() {
  return static_cast<T*>(BuildandEnd::Window(T::kName).Existing());
}

// Tells the references how to make the windows of this program; Main needs the source page.
void RegisterPages();

// Shows the about box, not modal; when it is already open it is only brought forward.
void ShowAbout();
