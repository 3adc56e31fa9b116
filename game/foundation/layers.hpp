#pragma once
// The game's physics and render layers.
namespace Vantorel::Layers {
constexpr int Default = 0;
constexpr int Ground = 8;
constexpr int PickUp = 9;
constexpr int Vehicle = 10;
constexpr int Deadly = 11;
constexpr int Driver = 12;
constexpr int InvisibleWall = 13;
constexpr int Decoration = 14;
constexpr int Water = 15;
constexpr int Trigger = 16;
constexpr int DivedBoat = 17; // a boat under water: only the ground and the water reach it
} // namespace Vantorel::Layers
