// The container, handle and pointer instances the stored layouts of the
// agent, walk, blend-graph, acting, mesh and light types name: after
// start-up each is registered under its clean name and Symbol with its
// template's flags, members and operations in install order, except the
// checked-in expected-missing list (instances whose element classes are not
// built yet; it may only shrink). And what the element kinds that carry no
// data make of the containers' stored forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "support/goldennames.h"
#include "support/goldenstream.h"

namespace containerinstances_test {

using golden::Bytes;
using golden::Join;
using golden::U32;
using golden::U64;

// Picks the row of ShapeOf an instance is held to. The weak pointer, vector and raw pointer kinds
// share one empty shape but stay separate values, because the shape test adds different checks for
// them: a size check for pointers, a New and Delete round for the other two.
enum Template {
    kDCArray,
    kList,
    kMap,
    kSet,
    kSArray,
    kBitSet,
    kHandle,
    kHandleLock,
    kWeakPtr,
    kVector,
    kPointer,
    kDeque,
    kDArray
};

// The expected outline of a description. mMembers and mMemberFlags run in parallel, so entry n of
// one belongs to entry n of the other; they are compared as two separate lists, and a change to
// one needs the matching change in the other.
struct Shape {
    // Compared after MetaFlag_Registered has been masked out of the real flags, so that bit must
    // not appear here.
    uint32_t mFlags;
    std::vector<std::string> mMembers;
    std::vector<uint32_t> mMemberFlags;
    std::vector<int32_t> mOperations;  // in install order; later installs may follow
};

// Maps a template kind to what its instances must look like. There is no default case: a kind
// added to the enum without a case drops to the final return and is then held to no flags, no
// members and no particular operations.
Shape ShapeOf(Template t) {
    const std::vector<std::string> base = {"Baseclass_ContainerInterface"};
    switch (t) {
        // The richest container shape: the interface base comes first, with member flag 0x10, then
        // the two plain counters with flag 0. The dynamic array further down has the same counters
        // but no base member and no class flags.
        case kDCArray:
            return {0x100,
                    {"Baseclass_ContainerInterface", "mSize", "mCapacity"},
                    {0x10, 0, 0},
                    {74, 75, 15, 9, 10, 23, 54}};
        // Lists and maps expect the same four operations but in a different order, 9 then 15 here
        // and 15 then 9 for maps. The comparison is order-sensitive, so the two cases cannot be
        // merged.
        case kList:
            return {0x100, base, {0x10}, {74, 75, 9, 15}};
        case kMap:
            return {0x100, base, {0x10}, {74, 75, 15, 9}};
        // Like the list and map shapes but without operation 15 among the expected ones.
        case kSet:
            return {0x100, base, {0x10}, {74, 75, 9}};
        // Fixed arrays have no members at all, not even the container interface, so nothing in
        // this shape can be reached through a base cast.
        case kSArray:
            return {0, {}, {}, {74, 75}};
        case kBitSet:
            return {0, {}, {}, {74, 6}};
        // The same flags, member and nine operations are spelled out again for the skeleton handle
        // in the last test, so a change to the handle template has to be made in both places.
        case kHandle:
            return {0x20004, {"Baseclass_HandleBase"}, {0x10}, {74, 15, 9, 6, 13, 24, 48, 10, 54}};
        // Unlike the plain handle, the locking handle shows no base member and lacks the 0x20000
        // flag. Its five operations are a subset of the handle's, in another order.
        case kHandleLock:
            return {0x4, {}, {}, {74, 15, 10, 9, 6}};
        // For these three the operation check compares nothing, because the installed list is cut
        // to the length of this empty one. Pointer types get an exact check in
        // PointerElementTypesHaveNoTypeFunctions.
        case kWeakPtr:
        case kVector:
        case kPointer:
            return {0, {}, {}, {}};
        // Has the interface base like the other containers with that member, but class flags 0
        // where they carry 0x100.
        case kDeque:
            return {0, base, {0x10}, {74, 75, 9}};
        case kDArray:
            return {0, {"mSize", "mCapacity"}, {0, 0}, {74, 75, 15}};
    }
    return {};
}

// One row of the table. The three fields are checked against each other and against the registered
// description, so none can be changed alone.
struct Instance {
    // The exact clean spelling, including the space in "> >" and in " * __ptr64". It is hashed,
    // compared with the description's own name and looked up in the missing list, so a single
    // different character breaks all three.
    const char* mName;
    // Kept as a literal so that the engine's hashing is itself under test instead of being
    // compared with its own result.
    uint64_t mSymbol;  // the CRC-64 of the clean name, computed apart from the engine
    Template mTemplate;
};

// Each row is checked on its own, so the order of rows affects nothing but the order of names in a
// failure message. A row for a type that is not registered yet also needs its name in the missing
// list, or the shape test fails.
const Instance kInstances[] = {
    {"BitSetBase<1>", 0xFFE605CEBC64AF91ull, kBitSet},
    {"BitSetBase<2>", 0x4C199A98E11DF819ull, kBitSet},
    {"BitSetBase<3>", 0xE31CB0F3B2932710ull, kBitSet},
    {"DCArray<int>", 0x8D953B4CE053F7ACull, kDCArray},
    {"DCArray<float>", 0x2E8076F05492665Cull, kDCArray},
    {"DCArray<ActingResource * __ptr64>", 0x79426CFD056FB5C6ull, kDCArray},
    {"DCArray<ParticleEmitter * __ptr64>", 0x47C9D4E695A024F9ull, kDCArray},
    {"DCArray<VfxGroup * __ptr64>", 0x7BE6AF2B189BA00Aull, kDCArray},
    {"DCArray<BlendGraphManagerInst::PlaybackData * __ptr64>", 0xDD2F27C13D011074ull, kDCArray},
    {"DCArray<Ptr<ActingPalette> >", 0x8E1824D086299917ull, kDCArray},
    {"DCArray<Ptr<ActingAccentPalette> >", 0x041B8E49B75BD354ull, kDCArray},
    {"DCArray<Ptr<ActingPaletteGroup> >", 0x2EF897BFA9F714E1ull, kDCArray},
    {"DCArray<Ptr<ActingPaletteClass> >", 0x1A7521C1C250D12Dull, kDCArray},
    {"DCArray<Ptr<ActingPaletteClass::PaletteClassStatus> >", 0x7456D6234E389CD4ull, kDCArray},
    {"DCArray<Ptr<StyleIdleTransitionsResInst> >", 0x79058565EAEDA29Bull, kDCArray},
    {"DCArray<Ptr<K7GFXVertexState> >", 0x2AB617FE75021FD4ull, kDCArray},
    {"DCArray<Handle<PropertySet> >", 0xB1948686EF454EE4ull, kDCArray},
    {"DCArray<HandleBase>", 0xD2E7CDB2B4266AE2ull, kDCArray},
    {"DCArray<K7MeshLOD>", 0x710570D065AF1C17ull, kDCArray},
    {"DCArray<K7MeshBatch>", 0x0C92C8EB0A9684C2ull, kDCArray},
    {"DCArray<K7MeshBoneEntry>", 0x6F6518BE81EC7A99ull, kDCArray},
    {"DCArray<K7MeshLocalTransformEntry>", 0xB3A8C787B336F394ull, kDCArray},
    {"DCArray<K7MeshMaterial>", 0x1AC46CF2E468DEA7ull, kDCArray},
    {"DCArray<K7MeshMaterialOverride>", 0x3605D58056AA5D1Bull, kDCArray},
    {"DCArray<K7MeshTexture>", 0x9D093B5899AA114Eull, kDCArray},
    {"DCArray<K7MeshEffectPreload>", 0x78D2CAB6D6420A9Eull, kDCArray},
    {"DCArray<K7MeshEffectPreloadEntry>", 0x5E2D05D7678A28CCull, kDCArray},
    {"DCArray<K7MeshEffectPreloadDynamicFeatures>", 0x99CB34C8D00FC6F2ull, kDCArray},
    {"DCArray<RenderObject_Mesh::MeshInstance>", 0x1BE31F84BB675B71ull, kDCArray},
    {"DCArray<RenderObject_Mesh::MeshLODInstance>", 0x7871BDD3D9F94014ull, kDCArray},
    {"DCArray<RenderObject_Mesh::VertexAnimationInstance>", 0x4EAADF1043319025ull, kDCArray},
    {"DCArray<RenderObject_Mesh::TextureInstance>", 0xD4BFE847C1725627ull, kDCArray},
    {"DCArray<RenderObject_Mesh::TriangleSetInstance>", 0x53A7FD1D191BE6E0ull, kDCArray},
    {"DCArray<RenderObject_Mesh::MeshVertexStateInstance>", 0x3625F0D820BD158Bull, kDCArray},
    {"DCArray<LightGroupInstance>", 0xBCA387FC2FAAEAE9ull, kDCArray},
    {"DCArray<LightGroupInstance::SHLightEntry>", 0xE5A6E6DBCF528CC6ull, kDCArray},
    {"DCArray<ActingPaletteClass>", 0xB876B4CEF80F1EDBull, kDCArray},
    {"DCArray<KeyframedValue<LocationInfo>::Sample>", 0x9E2BF42C54C646B1ull, kDCArray},
    {"DCArray<WalkBoxes::Tri>", 0x495617D7C61A60FDull, kDCArray},
    {"DCArray<WalkBoxes::Vert>", 0xC9CA51C8795945F0ull, kDCArray},
    {"DCArray<WalkBoxes::Quad>", 0xF195067C56F55DD3ull, kDCArray},
    {"DCArray<Vector3>", 0x374927061B784594ull, kDCArray},
    {"DCArray<BlendEntry>", 0xF7D8D0ECA82AA7FFull, kDCArray},
    {"DCArray<CorrespondencePoint>", 0xB038C6742811D7FAull, kDCArray},
    {"DCArray<Procedural_LookAt::Constraint>", 0xB5D28DB9AA796F18ull, kDCArray},
    {"List<String>", 0x32E8B2BE4942CDFAull, kList},
    {"List<Ptr<Selectable> >", 0xD75B21C0309F4372ull, kList},
    {"List<WeakPtr<Agent> >", 0xA27FD6A049819D75ull, kList},
    {"List<BlendGraphManagerInst::PlaybackData * __ptr64>", 0xFB9167BE452A7BFEull, kList},
    {"List<ActingPaletteGroup::ActingPaletteTransition>", 0x06D503EAE2AF659Dull, kList},
    {"Map<int,int,less<int> >", 0x8307014C72764E5Full, kMap},
    {"Map<int,float,less<int> >", 0xD7E08941D2AF4D97ull, kMap},
    {"Map<int,WindowTrackingData,less<int> >", 0x5A961EE9D015FA03ull, kMap},
    {"Map<int,Map<int,int,less<int> >,less<int> >", 0x411F41E1EB671749ull, kMap},
    {"Map<int,Map<int,float,less<int> >,less<int> >", 0xBE14F57AACAC59B7ull, kMap},
    {"Map<int,Map<Symbol,float,less<Symbol> >,less<int> >", 0x8D75FCF58892A205ull, kMap},
    {"Map<String,String,less<String> >", 0x98E610BA6BDD4302ull, kMap},
    {"Map<String,AgentMap::AgentMapEntry,less<String> >", 0x5130B667517971E5ull, kMap},
    {"Map<String,PropertySet,less<String> >", 0x8E43D0CF2255B214ull, kMap},
    {"Map<Symbol,Symbol,less<Symbol> >", 0x40AFDF15D8FC936Eull, kMap},
    {"Map<Symbol,TransitionMap::TransitionMapInfo,less<Symbol> >", 0x325208FB04544DA7ull, kMap},
    {"Map<Symbol,BlendGraphManagerInst::PlaybackData,less<Symbol> >", 0x289CBAEF0F64AF28ull, kMap},
    {"Map<Symbol,Ptr<PlaybackController>,less<Symbol> >", 0x6535826B86EA058Eull, kMap},
    {"Map<Symbol,Ptr<StyleIdleTransitionsResInst>,less<Symbol> >", 0xB01C90CBB4033826ull, kMap},
    {"Map<Symbol,DCArray<Ptr<StyleIdleTransitionsResInst> >,less<Symbol> >", 0xF6498DD6D5E5619Aull, kMap},
    {"Map<Symbol,Set<Symbol,less<Symbol> >,less<Symbol> >", 0x232ED8A774F72EA6ull, kMap},
    {"Map<Symbol,Vector<Ptr<PlaybackController> >,less<Symbol> >", 0x9351745DF671BCC2ull, kMap},
    {"Set<SearchElement * __ptr64,SearchElement::Compare>", 0x91AA811538A01B17ull, kSet},
    {"Set<Ptr<PlaybackController>,less<Ptr<PlaybackController> > >", 0xDD396AB1F7465AC3ull, kSet},
    {"Set<Handle<PropertySet>,less<Handle<PropertySet> > >", 0x9C1C8AED7EFDF4C3ull, kSet},
    {"SArray<WalkBoxes::Edge,3>", 0xA12EEE166A5493A2ull, kSArray},
    {"SArray<float,3>", 0x84468782E02A1043ull, kSArray},
    {"Handle<D3DMesh>", 0x73E09E0F84717F0Aull, kHandle},
    {"Handle<Animation>", 0x3057C880E751D8C5ull, kHandle},
    {"Handle<Chore>", 0x6643AF6DCCCC81A9ull, kHandle},
    {"Handle<TransitionMap>", 0x28B6294866D5C910ull, kHandle},
    {"Handle<BlendGraphManager>", 0xC07A4D6DA8CD0B6Cull, kHandle},
    {"HandleLock<Skeleton>", 0x36050B3A56AE750Full, kHandleLock},
    {"WeakPtr<Agent>", 0xCA7CDD9F86DC5F5Aull, kWeakPtr},
    {"Vector<Ptr<PlaybackController> >", 0xAEF65C5E928F144Bull, kVector},
    {"List<Ptr<LightInstance> >", 0x3E3835161F30C4D4ull, kList},
    {"List<Ptr<ScriptSleepHandler> >", 0xB47991344077C3B6ull, kList},
    {"List<Ptr<PropertySet> >", 0xE1DF9A2C3BB6DC95ull, kList},
    {"Set<Ptr<LightInstance>,less<Ptr<LightInstance> > >", 0xCC78C93AC917622Aull, kSet},
    {"Set<Ptr<ResourceDirectory>,less<Ptr<ResourceDirectory> > >", 0x848D6049D5FDC1BDull, kSet},
    {"Set<Ptr<RenderObject_Mesh>,less<Ptr<RenderObject_Mesh> > >", 0x9C556EEC67E31004ull, kSet},
    {"Set<Ptr<DlgChild>,less<Ptr<DlgChild> > >", 0x05CB145EFE7CD979ull, kSet},
    {"Set<Ptr<DlgChildSet>,less<Ptr<DlgChildSet> > >", 0xA7654CBA80F4C488ull, kSet},
    {"Set<Ptr<DlgContextVisitor>,less<Ptr<DlgContextVisitor> > >", 0x88FE1AD70E47C62Cull, kSet},
    {"Set<Ptr<DlgInstance>,less<Ptr<DlgInstance> > >", 0x8175FC6895293675ull, kSet},
    {"Set<Ptr<NetworkResourceInfo>,less<Ptr<NetworkResourceInfo> > >", 0x166AFA7D3B5303EEull, kSet},
    {"List<Ptr<ParticleAffector> >", 0x84F4C4C29FF41DC6ull, kList},
    {"DCArray<Ptr<PlaybackController> >", 0xB8B8E0DE3A71F857ull, kDCArray},
    {"SArray<int,3>", 0xD56E121E42A69323ull, kSArray},
    {"SArray<int,4>", 0x5F64E7320230D5A9ull, kSArray},
    {"SArray<unsigned int,3>", 0x5D3278BB5E3CF7D1ull, kSArray},
    {"HandleLock<PropertySet>", 0xE8F586C87CB34551ull, kHandleLock},
    {"Handle<BlendGraph>", 0xDC03A83314ADFC51ull, kHandle},
    {"Handle<WalkBoxes>", 0x471A8A4511F0CCA6ull, kHandle},
    {"ActingResource * __ptr64", 0x942545745C73575Eull, kPointer},
    {"ParticleEmitter * __ptr64", 0x498B18B2115016E8ull, kPointer},
    {"VfxGroup * __ptr64", 0x68A0CC355F76219Eull, kPointer},
    {"BlendGraphManagerInst::PlaybackData * __ptr64", 0x1359F7B31ED199B0ull, kPointer},
    {"SearchElement * __ptr64", 0xC5B426F021B4BA81ull, kPointer},
    {"DCArray<EventStorage::PageEntry>", 0x6C8D05D6EB869AD0ull, kDCArray},
    {"DCArray<PreloadPackage::ResourceKey>", 0x83F92DB3ED618AC1ull, kDCArray},
    {"DCArray<FileName<SoundEventBankDummy> >", 0x6D5BC7B957748442ull, kDCArray},
    {"DCArray<Handle<Scene> >", 0xAAE5E2669D412279ull, kDCArray},
    {"DCArray<Ptr<Agent> >", 0x8642973882A92937ull, kDCArray},
    {"DCArray<SaveGame::AgentInfo>", 0x25D9654A81DC862Eull, kDCArray},
    {"DCArray<LogicGroup>", 0x36D2E9352E9EED3Eull, kDCArray},
    {"DCArray<ResourceBundle::ResourceInfo>", 0xA3A998B26DBC4FBBull, kDCArray},
    {"DCArray<ShadowLayer>", 0xF6C924456957A1C6ull, kDCArray},
    {"List<WeakPtr<Camera> >", 0xF09BD859EAB90FADull, kList},
    {"List<Symbol>", 0x54DE4A73E75A9FEAull, kList},
    {"Map<unsigned int,unsigned int,less<unsigned int> >", 0x22B9CA6DC376B467ull, kMap},
    {"Map<String,Rule * __ptr64,less<String> >", 0x0C170819899A5E5Cull, kMap},
    {"Map<String,LogicGroup::LogicItem,less<String> >", 0x217BF471B9C49CC7ull, kMap},
    {"Map<Symbol,Handle<SoundBusSnapshot::Snapshot>,less<Symbol> >", 0xF9B5413395EC9D1Cull, kMap},
    {"Map<Symbol,HandleBase,less<Symbol> >", 0xDD60A3E2A5B3E7DEull, kMap},
    {"Map<Symbol,bool,less<Symbol> >", 0x23CCF0F89C64C826ull, kMap},
    {"Set<void * __ptr64,less<void * __ptr64> >", 0x53F13D44085CB38Cull, kSet},
    {"Handle<LightProbeData>", 0x0B350ED3E60A3A82ull, kHandle},
    {"Handle<PhysicsData>", 0xC2254DAAD52E7340ull, kHandle},
    {"Handle<SoundBusSnapshot::SnapshotSuite>", 0x8ACE27FDA34B2606ull, kHandle},
    {"Handle<SoundReverbDefinition>", 0x6F727FA52828A910ull, kHandle},
    {"Handle<Skeleton>", 0x823DB9F90B846250ull, kHandle},
    {"Handle<EventStoragePage>", 0xCFB7268F59DFC8ADull, kHandle},
    {"Handle<SoundBusSnapshot::Snapshot>", 0xC61768F8C7376559ull, kHandle},
    {"Handle<Scene>", 0x9EE5E31EF2F71F0Eull, kHandle},
    {"WeakPtr<Camera>", 0xFC2D48840E485B31ull, kWeakPtr},
    {"Rule * __ptr64", 0x080F7392C092A498ull, kPointer},
    {"void * __ptr64", 0xC8BA320B27D03225ull, kPointer},
    {"InputMapper * __ptr64", 0xBD71ED3252F9F688ull, kPointer},
    {"LuaCallback * __ptr64", 0xCE64129D74D8992Eull, kPointer},
    {"ScriptObject * __ptr64", 0x9A52C8B3F5FCBEFBull, kPointer},
    {"Map<int,Vector2,less<int> >", 0x68759A64E726C4C2ull, kMap},
    {"List<LuaCallback * __ptr64>", 0x8A161D48BDB9C0EBull, kList},
    {"DCArray<RenderDevice::RenderTargetStackEntry>", 0x1620F6975628C21Dull, kDCArray},
    {"DCArray<Scene::AddSceneInfo>", 0x425BAD72691D4BFBull, kDCArray},
    {"DCArray<Scene::RemoveSceneInfo>", 0x12D2D25E415B4753ull, kDCArray},
    {"Map<int,bool,less<int> >", 0x6F0E8EA1A7649A80ull, kMap},
    {"Map<String,DFA<String>::State<String>,less<String> >", 0x60E8EEC479DC8126ull, kMap},
    {"Map<Symbol,Localization::Language,less<Symbol> >", 0x77BA69AA7C1D3E97ull, kMap},
    {"Map<unsigned int,Ptr<Localization::Language>,less<unsigned int> >", 0x01AE1C88220346DDull, kMap},
    {"Map<int,Ptr<DlgNodeChainContext>,less<int> >", 0xD93A71D67BF80638ull, kMap},
    {"Map<int,LanguageResourceProxy::ModRes,less<int> >", 0xF08FA2B7A6DEB91Eull, kMap},
    {"Map<String,NoteCategory,less<String> >", 0xD66253109947AA8Cull, kMap},
    {"Set<ResourceAddress,less<ResourceAddress> >", 0x0EC17F05BCA91690ull, kSet},
    {"Map<int,String,less<int> >", 0xD1E3E83119B9080Cull, kMap},
    {"Map<unsigned int,String,less<unsigned int> >", 0x198050694D62D105ull, kMap},
    {"Map<Symbol,unsigned int,less<Symbol> >", 0x85AEE931A1D32FB0ull, kMap},
    {"Map<void * __ptr64,ScriptObject * __ptr64,less<void * __ptr64> >", 0xEBA0A4F63004A2B3ull, kMap},
    {"DCArray<InputMapper::RawEvent>", 0x7487249645396DF8ull, kDCArray},
    {"Map<String,DCArray<Ptr<ActingPaletteClass::PaletteClassStatus> >,less<String> >", 0x65EF58A4EEF9DF94ull,
     kMap},
    {"Map<String,Map<String,String,less<String> >,less<String> >", 0x4B30FF7273A5B34Aull, kMap},
    {"Deque<DlgObjID>", 0x53CC26BDDFAB3E26ull, kDeque},
    {"Map<void * __ptr64,bool,less<void * __ptr64> >", 0xF88A2092D412E2DCull, kMap},
    {"Deque<PropertySet * __ptr64>", 0x961EE056BC6A8301ull, kDeque},
    {"Deque<int>", 0x90C1784190723812ull, kDeque},
    {"Map<Symbol,String,less<Symbol> >", 0x145BDBEBAA49824Aull, kMap},
    {"Set<DlgObjID,DlgObjIDLess>", 0xA2AC5EC0FBA25FCDull, kSet},
    {"DCArray<DlgObjID>", 0xC974181702122B4Eull, kDCArray},
    {"Map<DlgObjID,int,DlgObjIDLess>", 0x8F11614B53249632ull, kMap},
    {"Map<DlgObjID,Ptr<DlgConditionalCaseInstance>,DlgObjIDLess>", 0x5CB195F4F82785BFull, kMap},
    {"Set<String,less<String> >", 0x41D5DC06FEB2BBF3ull, kSet},
    {"DCArray<String>", 0x24642A39023F0F34ull, kDCArray},
    {"PropertySet * __ptr64", 0xF509556E218BB676ull, kPointer},
    {"DArray<InputMapper * __ptr64>", 0x7462E99A354F7EBDull, kDArray},
    {"Map<String,Steam::Achievement,less<String> >", 0x6DD4476BB952870Full, kMap},
    {"Map<String,RailAchievementManager::Achievement,less<String> >", 0xE35875D75AF5A040ull, kMap},
    {"Map<String,GogAchievement,less<String> >", 0x39A44CB1AE3C1A40ull, kMap},
};

// Reads one clean name per line into a set, so repeated names collapse and the order of the file
// does not matter. Blank lines and lines starting with # are skipped.
std::set<std::string> ExpectedMissing(const std::string& path) {
    std::ifstream in(path);
    // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
    // If the file cannot be opened the result is an empty set, and each unregistered instance is
    // then reported as newly missing as well.
    EXPECT_TRUE(in) << path;
    std::set<std::string> names;
    // Lines are taken raw, without trimming. A leading space before # makes the line a name, and a
    // trailing space keeps a name from matching its row.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') names.insert(line);
    return names;
}

// Brings the type registry up before each test. gtest calls SetUp once per test, so when several
// tests share a process both start-up calls are repeated and have to tolerate that.
class ContainerInstances : public ::testing::Test {
protected:
    // The area catalogues go in before the registration that follows, and both come before any
    // lookup a test makes, since the tests find their types by Symbol in the result.
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
    // Hashes the clean name and looks the description up by it. The result is null for a name that
    // is not registered, so callers assert on it before reading through it.
    static MetaClassDescription* Find(const char* name) {
        return MetaClassDescription::FindByTypeSymbol(Symbol(name));
    }
};

// Walks the whole table and sorts each row into present or missing. Present rows are held to their
// template's shape; missing ones must be on the checked-in list. Changes in which rows are present
// are gathered and reported together at the end.
TEST_F(ContainerInstances, EveryInstanceHasItsNameSymbolAndTemplateShape) {
    const char* data = std::getenv("QV_TEST_DATA");
    // Without the data directory the list cannot be found, so the test is skipped, not failed. The
    // other tests in this fixture need no data file and still run.
    if (!data) GTEST_SKIP() << "QV_TEST_DATA is not set (CTest sets it)";
    const std::string path = std::string(data) + "/meta/missing-instances.txt";
    const std::set<std::string> expected = ExpectedMissing(path);
    // Collected as text, one indented name per line, so that a single run shows the full set of
    // names to add or remove instead of one failure per row.
    std::string registeredNow;
    std::string newlyMissing;
    for (const Instance& i : kInstances) {
        SCOPED_TRACE(i.mName);
        // Comes before the lookup, so the name and its hash are checked for missing instances too.
        EXPECT_EQ(Symbol(i.mName).GetCRC(), i.mSymbol);
        // Looks up by the literal from the table, not by hashing the name again, so a hashing
        // fault shows up in the line above and does not turn into a wrongly missing type here.
        MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(i.mSymbol);
        if (!d) {
            // A missing type that is listed passes silently. Either way there is no description to
            // examine, so the row ends here.
            if (!expected.count(i.mName)) newlyMissing += std::string("\n  ") + i.mName;
            continue;
        }
        // Being registered while still listed is a failure as well, which is what makes the list
        // shrink. The shape checks below still run for such a row.
        if (expected.count(i.mName)) registeredNow += std::string("\n  ") + i.mName;
        const Shape shape = ShapeOf(i.mTemplate);
        EXPECT_EQ(d->GetCleanTypeName(), i.mName);
        EXPECT_TRUE(d->IsRegistered());
        // The registered bit has just been checked on its own and is masked out here so that
        // ShapeOf can hold the template's flags alone.
        EXPECT_EQ(d->GetFlags() & ~MetaFlag_Registered, shape.mFlags);
        EXPECT_EQ(d->mExtension, nullptr);
        // Names and flags are both compared as whole lists in order, so an extra, missing or
        // reordered member fails.
        EXPECT_EQ(golden::MemberNames(d), shape.mMembers);
        EXPECT_EQ(golden::MemberFlags(d), shape.mMemberFlags);
        std::vector<int32_t> installed = golden::OperationIds(d);
        // Operations installed after the template's own are cut off. Handle<Skeleton>, for
        // example, has ten, ending in 7; the handle shape names nine, so the last is dropped and
        // the first nine are compared. A list that is too short is left as it is and fails.
        if (installed.size() > shape.mOperations.size()) installed.resize(shape.mOperations.size());
        EXPECT_EQ(installed, shape.mOperations);
        if (i.mTemplate == kPointer) {
            EXPECT_EQ(d->mSize, sizeof(void*));
        }
        // The shape of these two kinds is empty, so making and deleting one object is what shows
        // that the type functions work. A failed ASSERT leaves the whole test function, so later
        // rows and the two summaries below are not reached.
        if (i.mTemplate == kWeakPtr || i.mTemplate == kVector) {
            ASSERT_NE(d->mTypeFunctions, nullptr);
            void* made = d->New();
            ASSERT_NE(made, nullptr);
            // The object goes back through the description that made it, which knows its real
            // type; here it is just a void pointer.
            d->Delete(made);
        }
    }
    // A type that has become available fails the test until its line is deleted from the file. The
    // message carries the path and the names to take off.
    EXPECT_TRUE(registeredNow.empty()) << "registered now; take them off " << path << ":" << registeredNow;
    EXPECT_TRUE(newlyMissing.empty()) << "unregistered and not on " << path << ":" << newlyMissing;
}

// Checks that the member's type is the registered locking handle and, unlike the table test,
// compares the complete operation list, so an operation added after these two fails here.
TEST_F(ContainerInstances, TheSkeletonInstanceHoldsTheOneLockingSkeletonHandle) {
    MetaClassDescription* instance = Find("SkeletonInstance");
    ASSERT_NE(instance, nullptr);
    const MetaMemberDescription* skeleton = instance->GetMemberDescription("mhSkeleton");
    ASSERT_NE(skeleton, nullptr);
    // Compares description pointers, not names, so the member has to refer to the very object the
    // registry returns for that name.
    EXPECT_EQ(skeleton->mMemberType, Find("HandleLock<Skeleton>"));
    EXPECT_EQ(golden::MemberNames(instance), (std::vector<std::string>{"mpAgent", "mhSkeleton", "mNodes"}));
    EXPECT_EQ(golden::OperationIds(instance), (std::vector<int32_t>{54, 62}));
}

// The keyframed mesh track: the keyframed template's members over mesh
// handles, its samples in their array instance.
TEST_F(ContainerInstances, TheKeyframedMeshTrackIsRegistered) {
    MetaClassDescription* track = Find("KeyframedValue<Handle<D3DMesh> >");
    ASSERT_NE(track, nullptr);
    // The first expected name contains the literal text <T>, not the mesh handle type. Both base
    // members come before the value range and the samples.
    EXPECT_EQ(golden::MemberNames(track), (std::vector<std::string>{"Baseclass_AnimatedValueInterface<T>",
                                                                    "Baseclass_KeyframedValueInterface",
                                                                    "mMinVal", "mMaxVal", "mSamples"}));
    // The range ends have the keyframed value's own type, here the mesh handle, whereas mSamples
    // is an array of the nested sample record.
    EXPECT_EQ(track->GetMemberDescription("mMinVal")->mMemberType, Find("Handle<D3DMesh>"));
    EXPECT_EQ(track->GetMemberDescription("mSamples")->mMemberType,
              Find("DCArray<KeyframedValue<Handle<D3DMesh> >::Sample>"));
    // One New and Delete round shows that the description can build and destroy the track with no
    // engine object around it.
    void* made = track->New();
    ASSERT_NE(made, nullptr);
    track->Delete(made);
}

// A container made through its description, with `count` default elements
// (under keys 1, 2, ... for a map).
class Made {
public:
    // Finds the type by name, makes an object and fills it. A failed lookup or New is recorded as
    // a test failure and leaves mpObject null; Get() then returns null and the fill loop does not
    // run.
    Made(const char* name, int32_t count = 0) : mpType(MetaClassDescription::FindByTypeSymbol(Symbol(name))) {
        // EXPECT is used here because gtest's ASSERT macros do not work in constructors. The code
        // after it must therefore cope with a null type.
        EXPECT_NE(mpType, nullptr) << name;
        mpObject = mpType ? mpType->New() : nullptr;
        EXPECT_NE(mpObject, nullptr) << name;
        // Get() is part of the condition so that nothing is added when the object was not made or
        // does not cast to the container interface.
        for (int32_t i = 0; Get() && i < count; ++i) {
            MetaClassDescription* key = Get()->IsKeyed() ? Get()->GetKeyClassDescription() : nullptr;
            // Built from the number itself, not from text, so the first key's 64-bit value is 1
            // and the second's is 2. The map test relies on this when it expects those numbers in
            // the written bytes.
            const Symbol symbolKey(uint64_t(i + 1));
            const int32_t intKey = i + 1;
            // Unkeyed containers get no key, Symbol-keyed maps get the Symbol, and any other key
            // type is handed the int32. The pointer is untyped, so a count above 0 must be used
            // just with unkeyed, Symbol-keyed or int-keyed containers; maps keyed by String or by
            // pointer have to be made empty.
            const void* k = !key ? nullptr
                            : key == MetaClassDescription::FindByTypeSymbol(Symbol("Symbol"))
                                ? static_cast<const void*>(&symbolKey)
                                : &intKey;
            // Passes the current size as the index, so the third element of a list is added at
            // index 2. The null value asks for a default element.
            Get()->AddElement(Get()->GetNumElements(), k, nullptr, Get()->GetValueClassDescription());
        }
    }
    // Deletes the original object address through its own description, not the interface pointer
    // that Get() returns, since the two need not be equal.
    ~Made() {
        if (mpObject) mpType->Delete(mpObject);
    }
    // Made owns its object. A copy would hold the same pointer and delete it a second time.
    Made(const Made&) = delete;
    Made& operator=(const Made&) = delete;

    // Goes through the description's base cast because mpObject is untyped and the interface need
    // not lie at its start. The result is null when there is no object. It points into the object
    // Made owns and must not be used after Made is destroyed.
    ContainerInterface* Get() const {
        return mpObject ? static_cast<ContainerInterface*>(mpType->CastToBase(
                              mpObject, MetaClassDescription::FindByTypeSymbol(Symbol("ContainerInterface"))))
                        : nullptr;
    }
    // Serves for both saving and loading: the stream passed in decides the direction, so tests
    // hand it a Writer's stream or a Reader's. The operation's result code is returned unchanged
    // for the test to compare.
    int32_t Serialize(MetaStream& stream) {
        return Meta::PerformOperation(mpObject, mpType, nullptr, MetaOperation_Serialize, &stream);
    }

private:
    MetaClassDescription* mpType;
    void* mpObject = nullptr;
};

// Counted-pointer elements are never stored: an array writes its count and
// one empty element and reports 2, and reads back one null element; a list
// or set writes every element empty and reports the failure of each.
// Weak, vector and raw-pointer elements store nothing and read back by count.
TEST_F(ContainerInstances, ElementsThatCarryNoDataKeepOnlyTheCount) {
    // Each row is run with three default elements. The counts to read back show the difference: 3
    // where loading goes through the whole count, 1 for the counted-pointer arrays, whose load
    // ends at the first element with eMetaOp_Invalid.
    const struct {
        const char* mName;
        int32_t mWrite;  // the result of the write
        int32_t mRead;   // and of reading that back
        int32_t mReadCount;
    } kCases[] = {
        {"DCArray<Ptr<K7GFXVertexState> >", eMetaOp_Invalid, eMetaOp_Invalid, 1},
        {"DCArray<Ptr<PlaybackController> >", eMetaOp_Invalid, eMetaOp_Invalid, 1},
        {"List<Ptr<Selectable> >", eMetaOp_Fail, eMetaOp_Fail, 3},
        {"List<WeakPtr<Agent> >", eMetaOp_Succeed, eMetaOp_Succeed, 3},
        {"List<WeakPtr<Camera> >", eMetaOp_Succeed, eMetaOp_Succeed, 3},
        {"DCArray<Ptr<Agent> >", eMetaOp_Invalid, eMetaOp_Invalid, 1},
        {"DCArray<BlendGraphManagerInst::PlaybackData * __ptr64>", eMetaOp_Succeed, eMetaOp_Succeed, 3},
        {"DCArray<ActingResource * __ptr64>", eMetaOp_Succeed, eMetaOp_Succeed, 3},
        {"List<BlendGraphManagerInst::PlaybackData * __ptr64>", eMetaOp_Succeed, eMetaOp_Succeed, 3},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mName);
        // Three elements, so that an array that stops after one can be told from a container that
        // goes through them all.
        Made three(c.mName, 3);
        ASSERT_EQ(three.Get()->GetNumElements(), 3);
        golden::Writer writer;
        EXPECT_EQ(three.Serialize(writer.Stream()), c.mWrite);
        // The same four bytes are expected from every row, the failing ones included: the count is
        // written before any element is tried, and no element adds anything to it.
        EXPECT_EQ(writer.Written(), U32(3));
        Made read(c.mName);
        golden::Reader reader(writer.Written());
        EXPECT_EQ(read.Serialize(reader.Stream()), c.mRead);
        // The count is the whole input, so nothing may be left over even when the read reports a
        // failure.
        EXPECT_EQ(reader.Left(), 0u);
        EXPECT_EQ(read.Get()->GetNumElements(), c.mReadCount);
        // GetElement gives the address of the element, so the cast reads the pointer stored there.
        // This works alike for counted, weak and raw pointers as long as each begins with its
        // pointer.
        for (int32_t i = 0; i < read.Get()->GetNumElements(); ++i)
            EXPECT_EQ(*static_cast<void**>(read.Get()->GetElement(i)), nullptr);
    }
}

// The pointer element types of the layouts are bare descriptions: the size
// of a pointer, no members, no operations and no type functions.
TEST_F(ContainerInstances, PointerElementTypesHaveNoTypeFunctions) {
    // Stricter than the table test, which compares no operations for pointer types: here the
    // operation list has to be empty. With mTypeFunctions null there is nothing to make or destroy
    // a value with, so New and Delete must not be tried on these.
    for (const char* name : {"ActingResource * __ptr64", "ParticleEmitter * __ptr64", "VfxGroup * __ptr64",
                             "BlendGraphManagerInst::PlaybackData * __ptr64", "SearchElement * __ptr64",
                             "InputMapper * __ptr64", "LuaCallback * __ptr64", "ScriptObject * __ptr64"}) {
        SCOPED_TRACE(name);
        MetaClassDescription* d = Find(name);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->mSize, sizeof(void*));
        EXPECT_EQ(d->mFirstMember, nullptr);
        EXPECT_TRUE(golden::OperationIds(d).empty());
        EXPECT_EQ(d->mTypeFunctions, nullptr);
    }
}

// The search set orders by its own comparator, which null elements (all a
// stored set can read back) must not reach.
TEST_F(ContainerInstances, AStoredSetOfSearchElementsReadsBackAsOneNull) {
    // The input is a count of 2 and nothing else. Both elements come back null, and since a set
    // keeps no duplicates the second adds nothing, leaving one element.
    golden::Reader reader(U32(2));
    Made set("Set<SearchElement * __ptr64,SearchElement::Compare>");
    // Ending up with fewer elements than the stored count is still a success for a set.
    EXPECT_EQ(set.Serialize(reader.Stream()), eMetaOp_Succeed);
    ASSERT_EQ(set.Get()->GetNumElements(), 1);
    EXPECT_EQ(*static_cast<void**>(set.Get()->GetElement(0)), nullptr);
}

// A map whose values store nothing keeps its keys.
TEST_F(ContainerInstances, AMapOfControllerVectorsKeepsItsKeys) {
    const char* name = "Map<Symbol,Vector<Ptr<PlaybackController> >,less<Symbol> >";
    // Fills the map with default vectors under the Symbol keys 1 and 2.
    Made two(name, 2);
    golden::Writer writer;
    EXPECT_EQ(two.Serialize(writer.Stream()), eMetaOp_Succeed);
    // Twenty bytes in all: four for the count, then eight for each key. The vectors leave no
    // trace, neither a size nor a marker, so a change that starts storing them shows up here.
    EXPECT_EQ(writer.Written(), Join({U32(2), U64(1), U64(2)}));
    Made read(name);
    golden::Reader reader(writer.Written());
    EXPECT_EQ(read.Serialize(reader.Stream()), eMetaOp_Succeed);
    ASSERT_EQ(read.Get()->GetNumElements(), 2);
    // The keys are read back in ascending order, the order they were also written in.
    EXPECT_EQ(*static_cast<const Symbol*>(read.Get()->GetKey(0)), Symbol(uint64_t(1)));
    EXPECT_EQ(*static_cast<const Symbol*>(read.Get()->GetKey(1)), Symbol(uint64_t(2)));
}

// Elements that take no bytes cannot be bounded by the stream: a count past
// the fixed bound is damaged data and reads nothing.
TEST_F(ContainerInstances, ACountOfEmptyElementsPastTheBoundIsRefused) {
    for (const char* name : {"List<WeakPtr<Agent> >", "List<Ptr<Selectable> >",
                             "DCArray<BlendGraphManagerInst::PlaybackData * __ptr64>"}) {
        SCOPED_TRACE(name);
        // 0x10001 is 65537. The stream holds the count alone, so running out of bytes could not
        // stop the load: these elements consume none.
        golden::Reader reader(U32(0x10001));
        Made read(name);
        EXPECT_EQ(read.Serialize(reader.Stream()), eMetaOp_Fail);
        // The zero is what tells a refusal from an ordinary failure. A list of counted pointers
        // also returns eMetaOp_Fail for a count of 3, but then it still holds three elements.
        EXPECT_EQ(read.Get()->GetNumElements(), 0);
    }
}

// Nested int-keyed maps: each value in an anonymous block, through the
// inner map's own operations.
TEST_F(ContainerInstances, NestedIntMapsComeBackWhole) {
    const char* name = "Map<int,Map<int,int,less<int> >,less<int> >";
    // Puts one default, empty inner map under the key 1.
    Made outer(name, 1);
    ASSERT_EQ(outer.Get()->GetNumElements(), 1);
    // GetElement returns the address of the inner map held in the outer one. It is cast straight
    // to the interface, without the description's base cast that Made uses, which relies on the
    // interface lying at the start of the map.
    auto* inner = static_cast<ContainerInterface*>(outer.Get()->GetElement(0));
    const int32_t key = 5;
    const int32_t value = 9;
    inner->AddElement(0, &key, &value, inner->GetValueClassDescription());
    golden::Writer writer;
    EXPECT_EQ(outer.Serialize(writer.Stream()), eMetaOp_Succeed);
    // Read in order: one outer element, its key 1, one inner element, its key 5, its value 9. The
    // block around the inner map adds no bytes of its own to this output.
    EXPECT_EQ(writer.Written(), Join({U32(1), U32(1), U32(1), U32(5), U32(9)}));
    Made read(name);
    golden::Reader reader(writer.Written());
    EXPECT_EQ(read.Serialize(reader.Stream()), eMetaOp_Succeed);
    ASSERT_EQ(read.Get()->GetNumElements(), 1);
    // The same direct cast as on the writing side, now on an inner map that the load itself had to
    // create and fill.
    auto* back = static_cast<ContainerInterface*>(read.Get()->GetElement(0));
    ASSERT_EQ(back->GetNumElements(), 1);
    EXPECT_EQ(*static_cast<const int32_t*>(back->GetKey(0)), 5);
    EXPECT_EQ(*static_cast<const int32_t*>(back->GetElement(0)), 9);
}

// The engine's run-time queues and tables report their elements' (and
// keys') descriptions: plain values by their own, every counted pointer by
// the one shared counted-pointer description, raw pointers by a pointer
// type of their own, records by theirs.
TEST_F(ContainerInstances, RunTimeTablesReportTheirKeyAndElementDescriptions) {
    // Container names follow the C++ spelling while key and element give the clean names of the
    // descriptions, so an int in the template appears as int32 and an unsigned int as uint32.
    struct Case {
        const char* container;
        // Sets count as unkeyed here although their elements act as keys, so their rows hold null
        // and IsKeyed must return false for them.
        const char* key;  // null for an unkeyed container
        const char* element;
    };
    // The distinction to watch is in the pointer rows: Ptr<PropertySet> and
    // Ptr<DlgNodeChainContext> both report Ptr<PtrBase>, while LuaCallback * __ptr64 reports a
    // description under its own name.
    const Case cases[] = {
        {"Map<int,Vector2,less<int> >", "int32", "Vector2"},
        {"List<LuaCallback * __ptr64>", nullptr, "LuaCallback * __ptr64"},
        {"DCArray<RenderDevice::RenderTargetStackEntry>", nullptr, "RenderDevice::RenderTargetStackEntry"},
        {"DCArray<Scene::AddSceneInfo>", nullptr, "Scene::AddSceneInfo"},
        {"DCArray<Scene::RemoveSceneInfo>", nullptr, "Scene::RemoveSceneInfo"},
        {"Map<int,bool,less<int> >", "int32", "bool"},
        {"Map<String,DFA<String>::State<String>,less<String> >", "String", "DFA<String>::State<String>"},
        {"List<Ptr<PropertySet> >", nullptr, "Ptr<PtrBase>"},
        {"Map<Symbol,Localization::Language,less<Symbol> >", "Symbol", "Localization::Language"},
        {"Map<unsigned int,Ptr<Localization::Language>,less<unsigned int> >", "uint32", "Ptr<PtrBase>"},
        {"List<Ptr<ScriptSleepHandler> >", nullptr, "Ptr<PtrBase>"},
        {"Map<int,Ptr<DlgNodeChainContext>,less<int> >", "int32", "Ptr<PtrBase>"},
        {"Map<int,LanguageResourceProxy::ModRes,less<int> >", "int32", "LanguageResourceProxy::ModRes"},
        {"Map<String,NoteCategory,less<String> >", "String", "NoteCategory"},
        {"Set<ResourceAddress,less<ResourceAddress> >", nullptr, "ResourceAddress"},
        {"Map<int,String,less<int> >", "int32", "String"},
        {"Map<unsigned int,String,less<unsigned int> >", "uint32", "String"},
        {"Map<Symbol,unsigned int,less<Symbol> >", "Symbol", "uint32"},
        {"Map<void * __ptr64,ScriptObject * __ptr64,less<void * __ptr64> >", "void * __ptr64",
         "ScriptObject * __ptr64"},
        {"DCArray<InputMapper::RawEvent>", nullptr, "InputMapper::RawEvent"},
        {"Map<String,DCArray<Ptr<ActingPaletteClass::PaletteClassStatus> >,less<String> >", "String",
         "DCArray<Ptr<ActingPaletteClass::PaletteClassStatus> >"},
        {"Map<String,Map<String,String,less<String> >,less<String> >", "String",
         "Map<String,String,less<String> >"},
        {"Deque<DlgObjID>", nullptr, "DlgObjID"},
        {"Deque<PropertySet * __ptr64>", nullptr, "PropertySet * __ptr64"},
        {"Set<DlgObjID,DlgObjIDLess>", nullptr, "DlgObjID"},
        {"DCArray<DlgObjID>", nullptr, "DlgObjID"},
        {"Map<DlgObjID,int,DlgObjIDLess>", "DlgObjID", "int32"},
        {"Map<DlgObjID,Ptr<DlgConditionalCaseInstance>,DlgObjIDLess>", "DlgObjID", "Ptr<PtrBase>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.container);
        // Made without elements, which is also what allows the String-keyed and pointer-keyed maps
        // in this table. The descriptions must therefore come from the container's type, not from
        // something it holds.
        Made made(c.container);
        ContainerInterface* container = made.Get();
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(container->GetNumElements(), 0);  // a new container is empty
        MetaClassDescription* element = container->GetValueClassDescription();
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(std::string(element->GetCleanTypeName()), c.element);
        EXPECT_EQ(container->IsKeyed(), c.key != nullptr);
        // Unkeyed containers end here; the key description is asked for just where IsKeyed is
        // expected to be true.
        if (!c.key) continue;
        MetaClassDescription* key = container->GetKeyClassDescription();
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(std::string(key->GetCleanTypeName()), c.key);
    }
}

// Map keys that a stored text cannot name (pointer keys) give the empty
// text for every element, past the end too, through both naming slots.
TEST_F(ContainerInstances, PointerKeyedMapsNameEveryElementEmpty) {
    // The two maps differ in their value type, a pointer in one and a bool in the other, to show
    // that the empty name depends on the key.
    for (const char* name : {"Map<void * __ptr64,ScriptObject * __ptr64,less<void * __ptr64> >",
                             "Map<void * __ptr64,bool,less<void * __ptr64> >"}) {
        SCOPED_TRACE(name);
        Made made(name);
        ContainerInterface* map = made.Get();
        ASSERT_NE(map, nullptr);
        // The values are never used. The array supplies two distinct addresses that serve as keys.
        int owners[2] = {};
        for (int& owner : owners) {
            void* key = &owner;
            // The index is 0 both times, yet the second call adds an element instead of replacing
            // the first, because the map goes by the key. What is passed is the address of the key
            // variable, and the null value leaves the element at its default.
            map->SetElement(0, &key, nullptr, map->GetValueClassDescription());
        }
        ASSERT_EQ(map->GetNumElements(), 2);
        // The map holds two elements, so index 2 is the first one past the end.
        for (int32_t i : {0, 1, 2}) {
            // Starts non-empty so that a call that leaves the text untouched fails the check
            // instead of passing by accident.
            String text("unchanged");
            map->GetElementName(text, i);
            EXPECT_TRUE(text.empty()) << i;
        }
        // Repeats the check through the iterator, which has its own naming call. The counter
        // guards against a walk that ends early and so checks nothing.
        ContainerInterface::Iterator it = map->CreateIterator();
        int32_t walked = 0;
        for (; !map->IteratorAtEnd(it); map->IteratorNext(it), ++walked) {
            String text("unchanged");
            map->IteratorGetElementName(it, text);
            EXPECT_TRUE(text.empty()) << walked;
        }
        EXPECT_EQ(walked, 2);
        // An iterator may carry state on the side, released by the deleter stored with it; a null
        // deleter means there is nothing to call. The checks since CreateIterator are EXPECTs, so
        // a failure among them does not skip this release.
        if (it.mpDeleter) it.mpDeleter(it.mpState);
    }
}

// A set's elements are its keys: setting one through the container changes
// nothing, whatever the index; adding puts the address in its order.
TEST_F(ContainerInstances, SettingAnElementOfTheAddressSetLeavesItUnchanged) {
    Made made("Set<ResourceAddress,less<ResourceAddress> >");
    ContainerInterface* set = made.Get();
    ASSERT_NE(set, nullptr);
    const ResourceAddress town(Symbol("town.scene")), shop(Symbol("shop.scene"));
    // A set takes its element as the value and gets null for the key.
    set->AddElement(0, nullptr, &town, set->GetValueClassDescription());
    ASSERT_EQ(set->GetNumElements(), 1);
    // Covers an index that exists, one just past the end and a negative one, with the set holding
    // a single element throughout.
    for (int32_t index : {0, 1, -1}) {
        set->SetElement(index, nullptr, &shop, set->GetValueClassDescription());
        // A null value stands for a default element in the other calls of these tests; here it
        // must neither insert a default address nor reset the one that is there.
        set->SetElement(index, nullptr, nullptr, set->GetValueClassDescription());
        ASSERT_EQ(set->GetNumElements(), 1) << index;
        EXPECT_TRUE(*static_cast<const ResourceAddress*>(set->GetElement(0)) == town) << index;
    }
    // Index 0 is passed again but does not decide the position.
    set->AddElement(0, nullptr, &shop, set->GetValueClassDescription());
    ASSERT_EQ(set->GetNumElements(), 2);
    const auto* first = static_cast<const ResourceAddress*>(set->GetElement(0));
    const auto* second = static_cast<const ResourceAddress*>(set->GetElement(1));
    // Checks the order between the two without saying which address comes first, since that
    // follows from how ResourceAddress compares and not from the order of adding.
    EXPECT_TRUE(*first < *second);
}

// The records the run-time queues and tables hold are shells: a size and
// the five type functions, no flags, members or operations; the skeleton
// handle is the handle template's.
TEST_F(ContainerInstances, TheQueuedRecordsAreShellsAndTheSkeletonHandleTheTemplates) {
    // These records have no members and no operations, so their contents cannot be reached through
    // the description. It gives containers the size and the functions needed to make, copy and
    // destroy them.
    for (const char* name : {"Scene::AddSceneInfo", "Scene::RemoveSceneInfo",
                             "RenderDevice::RenderTargetStackEntry", "LanguageResourceProxy::ModRes",
                             "DFA<String>::State<String>"}) {
        SCOPED_TRACE(name);
        MetaClassDescription* d = Find(name);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetFlags() & ~MetaFlag_Registered, 0u);
        EXPECT_EQ(d->mExtension, nullptr);
        EXPECT_GT(d->mSize, 0u);
        EXPECT_EQ(d->mFirstMember, nullptr);
        EXPECT_TRUE(golden::OperationIds(d).empty());
        // An ASSERT, because the checks that follow read through this pointer.
        ASSERT_NE(d->mTypeFunctions, nullptr);
        EXPECT_NE(d->mTypeFunctions->New, nullptr);
        EXPECT_NE(d->mTypeFunctions->Delete, nullptr);
        EXPECT_NE(d->mTypeFunctions->Construct, nullptr);
        EXPECT_NE(d->mTypeFunctions->CopyConstruct, nullptr);
        EXPECT_NE(d->mTypeFunctions->Destroy, nullptr);
        // The type functions have a sixth slot, and it has to stay null for these records.
        EXPECT_EQ(d->mTypeFunctions->CastToConcreteObject, nullptr);
    }
    // Looked at apart from the table because its operation list is compared in full here. Another
    // operation installed on this handle passes the table test, which stops at nine, but fails
    // this one.
    MetaClassDescription* skeleton = Find("Handle<Skeleton>");
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->GetFlags() & ~MetaFlag_Registered, 0x20004u);
    // A handle takes up one pointer, however large the resource it refers to.
    EXPECT_EQ(skeleton->mSize, sizeof(void*));
    EXPECT_EQ(golden::MemberNames(skeleton), std::vector<std::string>{"Baseclass_HandleBase"});
    EXPECT_EQ(golden::MemberFlags(skeleton), std::vector<uint32_t>{0x10});
    // The template's nine, then the mixer creator the start-up registration adds.
    EXPECT_EQ(golden::OperationIds(skeleton), (std::vector<int32_t>{74, 15, 9, 6, 13, 24, 48, 10, 54, 7}));
}

}  // namespace containerinstances_test
