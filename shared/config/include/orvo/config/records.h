#pragma once
// Placeholder: the realm configuration records land with the reader.
